// Style sheets a script inserts while the page loads: each goes out in the background beside the
// others, the script after the inserting one runs at once and reads the styles without it, and the
// sheet applies and fires its load event once it arrives. What the page's parser made (the
// document's own sheets, and those document.write puts where the parser stands) still holds the
// script after it.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/HeldLoader.h"

#include "browser/net/ResourceLoader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace inserted_style_sheet_tests
{
namespace
{
    // Tells where and how each sheet was fetched.
    class SheetLoader final : public scripting_tests::HeldSheetLoader
    {
    public:
        // The address a held fetch of the sheet was asked for by (as written, or resolved for an
        // import); empty when none waits.
        std::string Waiting(const std::string& sheet) const
        {
            for (const auto& entry : waiting)
                if (LastSegment(entry.first) == sheet)
                    return entry.first;
            return std::string();
        }

        bool FetchedInLine(const std::string& sheet) const
        {
            for (const std::string& url : blocking)
                if (LastSegment(url) == sheet)
                    return true;
            return false;
        }
    };

    class InsertedStyleSheetTest : public scripting_tests::HeldLoaderFixture<SheetLoader>
    {
    protected:
        void SetUp() override
        {
            HeldLoaderFixture::SetUp();
            loader.sheets["a.css"] = "html { margin-left: 1px }";
            loader.sheets["b.css"] = "html { margin-right: 2px }";
            loader.sheets["c.css"] = "html { padding-left: 3px }";
            loader.sheets["d.css"] = "html { padding-right: 4px }";
            loader.sheets["w.css"] = "html { margin-top: 5px }";
        }

        // Loads the page as the load job does: its loader queues what may wait, and fetches the
        // rest in line.
        void LoadWhileTheJobBuildsIt(const std::string& html)
        {
            loader.ready = false;
            loader.deferrable = true;
            Load(("<head><script>var log = []; function heard(what) { log.push(what) }</script>" + html).c_str());
            Turns();
        }

        void Deliver(const std::string& sheet)
        {
            const std::string url = loader.Waiting(sheet);
            ASSERT_FALSE(url.empty()) << sheet << " is not waiting";
            loader.Deliver(url);
        }

        std::string Applied()
        {
            return Run("var s = getComputedStyle(document.documentElement);"
                       "[s.marginLeft, s.marginRight, s.paddingLeft, s.paddingRight, s.marginTop].join(' ')");
        }
    };

    // A script after the inserting one, and after the sheets it puts at the end of the head,
    // reads the root's left margin, which a.css sets.
    constexpr const char* kNextScript =
        "<script>heard('next script ' + getComputedStyle(document.documentElement).marginLeft)</script>";

    // Every way a script makes a sheet: none is fetched in line, the next script and a zero-delay
    // timer run before it arrives, and it applies and fires load once it has.
    TEST_F(InsertedStyleSheetTest, ASheetAScriptMakesIsFetchedInTheBackgroundAndHoldsNoScript)
    {
        struct Way
        {
            const char* name;
            // Markup before the inserting script, and the script, which inserts a.css.
            const char* before;
            const char* script;
        };
        const Way ways[] = {
            {"an appended link", "",
             "var link = document.createElement('link'); link.rel = 'stylesheet'; link.href = 'a.css';"
             "link.onload = function () { heard('load') }; document.head.appendChild(link);"},
            {"an import of an appended style element", "",
             "var style = document.createElement('style'); style.textContent = '@import url(a.css);';"
             "style.onload = function () { heard('load') }; document.head.appendChild(style);"},
            {"a link of insertAdjacentHTML", "",
             "document.head.insertAdjacentHTML('beforeend', '<link rel=stylesheet href=a.css onload=\"heard(\\'load\\')\">');"},
            {"a link of innerHTML", "",
             "var box = document.createElement('div'); box.innerHTML = '<link rel=stylesheet href=a.css>';"
             "box.firstChild.onload = function () { heard('load') }; document.head.appendChild(box.firstChild);"},
            // A template's contents belong to no page: the parser that made them holds nothing.
            {"a template's link moved out", "<template id=t><link rel=stylesheet href=a.css></template>",
             "var content = document.getElementById('t').content; content.firstChild.onload = function () { heard('load') };"
             "document.head.appendChild(content);"},
            {"a clone of a template's link", "<template id=t><link rel=stylesheet href=a.css></template>",
             "var clone = document.getElementById('t').content.firstChild.cloneNode(true);"
             "clone.onload = function () { heard('load') }; document.head.appendChild(clone);"},
            {"a link of DOMParser", "",
             "var parsed = new DOMParser().parseFromString('<link rel=stylesheet href=a.css>', 'text/html');"
             "var link = parsed.querySelector('link'); link.onload = function () { heard('load') };"
             "document.head.appendChild(link);"},
        };
        for (const Way& way : ways)
        {
            SCOPED_TRACE(way.name);
            loader.started.clear();
            loader.blocking.clear();
            LoadWhileTheJobBuildsIt(std::string(way.before) + "<script>" + way.script +
                                    "setTimeout(function () { heard('timer') }, 0)</script></head><body>" + kNextScript +
                                    "<p>p</p></body>");
            EXPECT_FALSE(loader.FetchedInLine("a.css"));
            EXPECT_EQ(Run("log.join()"), "next script 0px,timer");
            if (loader.Waiting("a.css").empty())
            {
                ADD_FAILURE() << "a.css is not waiting";
                continue;
            }
            Deliver("a.css");
            Turns();
            EXPECT_EQ(Run("log.join()"), "next script 0px,timer,load");
            EXPECT_EQ(Applied(), "1px 0px 0px 0px 0px");
        }
    }

    // The page: four sheets a head script inserts are all asked for before any answer, and
    // each applies as it comes, in whatever order.
    TEST_F(InsertedStyleSheetTest, FourSheetsAScriptInsertsGoOutTogetherAndApplyAsTheyCome)
    {
        LoadWhileTheJobBuildsIt(
            "<script>"
            "['a.css', 'b.css'].forEach(function (href) { var link = document.createElement('link');"
            " link.rel = 'stylesheet'; link.href = href; link.onload = function () { heard('load ' + href) };"
            " document.head.appendChild(link) });"
            "var style = document.createElement('style'); style.textContent = '@import url(c.css);';"
            "style.onload = function () { heard('load c.css') }; document.head.appendChild(style);"
            "document.head.insertAdjacentHTML('beforeend', '<link rel=stylesheet href=d.css onload=\"heard(\\'load d.css\\')\">');"
            "</script></head><body>" +
            std::string(kNextScript) + "<p>p</p></body>");
        EXPECT_TRUE(loader.blocking.empty()) << loader.blocking.front();
        for (const char* sheet : {"a.css", "b.css", "c.css", "d.css"})
            EXPECT_FALSE(loader.Waiting(sheet).empty()) << sheet;
        EXPECT_EQ(Run("log.join()"), "next script 0px");
        const char* arrivals[] = {"d.css", "b.css", "c.css", "a.css"};
        const char* applied[] = {"0px 0px 0px 4px 0px", "0px 2px 0px 4px 0px", "0px 2px 3px 4px 0px",
                                 "1px 2px 3px 4px 0px"};
        for (int i = 0; i < 4; ++i)
        {
            Deliver(arrivals[i]);
            Turns();
            EXPECT_EQ(Applied(), applied[i]) << arrivals[i];
        }
        EXPECT_EQ(Run("log.join()"), "next script 0px,load d.css,load b.css,load c.css,load a.css");
    }

    // What the parser made holds the script after it, whether the loader queues it (the document's
    // own sheets) or fetches it in line (what document.write puts where the parser stands, in the
    // head or in the body): the script reads its rule.
    TEST_F(InsertedStyleSheetTest, ASheetThePagesParserMadeStillHoldsTheScriptAfterIt)
    {
        struct Made
        {
            const char* name;
            const char* head;
            const char* body;
        };
        const Made made[] = {
            {"the document's link", "<link rel=stylesheet href=w.css>", ""},
            {"the document's style element's import", "<style>@import url(w.css);</style>", ""},
            {"a link written in the head", "<script>document.write('<link rel=stylesheet href=w.css>')</script>", ""},
            {"a style element written in the head", "<script>document.write('<style>@import url(w.css);</style>')</script>",
             ""},
            {"a link written in the body", "", "<script>document.write('<p>text</p><link rel=stylesheet href=w.css>')</script>"},
        };
        for (const Made& sheet : made)
        {
            SCOPED_TRACE(sheet.name);
            loader.started.clear();
            loader.blocking.clear();
            LoadWhileTheJobBuildsIt(std::string(sheet.head) + "</head><body>" + sheet.body +
                                    "<script>heard('next script ' + getComputedStyle(document.documentElement).marginTop)"
                                    "</script></body>");
            if (!loader.Waiting("w.css").empty())
            {
                EXPECT_EQ(Run("log.join()"), "");
                Deliver("w.css");
                Turns();
            }
            else
                EXPECT_TRUE(loader.FetchedInLine("w.css"));
            EXPECT_EQ(Run("log.join()"), "next script 5px");
        }
    }
}
}
