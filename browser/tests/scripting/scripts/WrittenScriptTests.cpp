// External classic scripts written by document.write from a running script: they run once the
// outermost script is done, the markup written after them waits and goes in after them, and what
// they write goes ahead of that held markup.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace written_script_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class WrittenScriptTest : public BindingFixture
    {
    protected:
        void Load(const std::string& html)
        {
            page->LoadHTML(core::StringView(html.data(), html.data() + html.size()));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        // The body's children as names (text of elements other than scripts after them).
        std::string BodyShape()
        {
            return Run("var names = []; for (var n = document.body.firstChild; n; n = n.nextSibling)"
                       " names.push(n.nodeName + (n.nodeName != 'SCRIPT' ? n.textContent : ''));"
                       "names.join()");
        }
    };

    // Helpers of the page: ext(code) writes an external script running the code, inl(code) an
    // inline one.
    constexpr const char* Helpers =
        R"js(<script>var log = [];
function ext(code) { return '<script src="data:text/javascript,' + encodeURIComponent(code) + '"><\/script>'; }
function inl(code) { return '<script>' + code + '<\/script>'; }
</script>)js";

    TEST_F(WrittenScriptTest, WrittenExternalScriptsRunAfterTheWritingScriptInWrittenOrder)
    {
        struct Case
        {
            const char* name;
            const char* writes;
            const char* order;
        };
        const Case cases[] = {
            {"one external", R"js(document.write(ext("log.push('ext1')"));)js", "end,ext1,next"},
            {"two writes of externals",
             R"js(document.write(ext("log.push('ext1')")); document.write(ext("log.push('ext2')"));)js",
             "end,ext1,ext2,next"},
            {"inline written after an external waits for it",
             R"js(document.write(ext("log.push('ext1')")); document.write(inl("log.push('inline')"));)js",
             "end,ext1,inline,next"},
            {"inline written in the same write after an external waits for it",
             R"js(document.write(ext("log.push('ext1')") + inl("log.push('inline')"));)js", "end,ext1,inline,next"},
            {"inline written first runs inside the write",
             R"js(document.write(inl("log.push('inline')") + ext("log.push('ext1')"));)js", "inline,end,ext1,next"},
            {"async externals do not hold the markup back",
             R"js(document.write('<script async src="data:text/javascript,log.push(1)"><\/script>' + inl("log.push('inline')"));)js",
             "1,inline,end,next"},
        };
        for (const Case& c : cases)
        {
            Load(std::string("<body>") + Helpers + "<script>" + c.writes + "log.push('end')</script>"
                 "<script>log.push('next')</script></body>");
            EXPECT_EQ(Run("log.join()"), c.order) << c.name;
        }
    }

    // A written script that writes: an inline one writing an external (which waits for the
    // outermost script), an external one writing an external (which runs before markup held
    // earlier).
    TEST_F(WrittenScriptTest, ScriptsWrittenByWrittenScriptsKeepTheOrderOfTheText)
    {
        Load(std::string("<body>") + Helpers + R"js(<script>
document.write(inl("log.push('inline'); document.write(ext(\"log.push('four-before'); document.write(ext('log.push(5)')); log.push('four-after')\")); log.push('inline end')"));
document.write(ext("log.push('one')"));
log.push('end')</script><script>log.push('next')</script></body>)js");
        EXPECT_EQ(Run("log.join()"), "inline,inline end,end,four-before,four-after,5,one,next");
    }

    TEST_F(WrittenScriptTest, HeldMarkupGoesInAfterTheBlockingScriptInItsPlace)
    {
        Load(std::string("<body>") + Helpers + R"js(<p>1</p><script>
document.write('<b>a</b>' + ext("document.write('<i>x</i>')") + '<b>b</b>');
document.write('<b>c</b>');
</script><p>2</p></body>)js");
        EXPECT_EQ(BodyShape(), "SCRIPT,P1,SCRIPT,Ba,SCRIPT,Ix,Bb,Bc,P2");
    }

    TEST_F(WrittenScriptTest, ABlockingScriptThatFailsToLoadLetsTheHeldMarkupIn)
    {
        Load(std::string("<body>") + Helpers + R"js(<script>
document.write('<script src="data:text/javascript;base64,%%%" onerror="log.push(\'error\')"><\/script>' + inl("log.push('after')"));
log.push('end')</script></body>)js");
        EXPECT_EQ(Run("log.join()"), "end,error,after");
    }

    // A script that writes itself as a blocking script again and again runs one after another,
    // never deeper.
    TEST_F(WrittenScriptTest, BlockingScriptsWritingThemselvesRunOneAfterAnother)
    {
        Load(std::string("<body>") + Helpers + R"js(<script>var count = 0;
function again() { if (++count < 3000) document.write(ext("again()")); }
again()</script></body>)js");
        EXPECT_EQ(Run("count"), "3000");
    }

    // The load and error listeners of a parser-inserted script write just after it (after what
    // the script itself wrote).
    TEST_F(WrittenScriptTest, ListenersOfParserScriptsWriteAfterThem)
    {
        Load(R"js(<body><p>1</p><script src="data:text/javascript,document.write('te')" onload="document.write('xt')"></script><script src="data:text/javascript;base64,%%%" onerror="document.write('<b>gone</b>')"></script><p>2</p></body>)js");
        EXPECT_EQ(BodyShape(), "P1,SCRIPT,#textte,#textxt,SCRIPT,Bgone,P2");
    }
}
}
