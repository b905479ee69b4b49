// External classic scripts inserted by script: fetched from the URL they had when inserted, run in
// a later task once they have arrived (in-order ones in insertion order, the others as they
// arrive), and holding back the window's load event until they have run.

#include "browser/tests/scripting/support/BindingFixture.h"
#include "browser/tests/scripting/support/HeldLoader.h"

#include "browser/net/ResourceLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace inserted_script_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Answers fetches with "log.push('<name>')" for https://a.test/<name>.js, when told to.
    class ScriptLoader final : public scripting_tests::HeldLoader
    {
    public:
        browser::ResourceResponse Answer(const std::string& url) const override
        {
            browser::ResourceResponse response;
            response.url = core::String(core::StringView(url.data(), url.data() + url.size()));
            const size_t slash = url.rfind('/');
            const size_t dot = url.rfind('.');
            const std::string name = url.substr(slash + 1, dot - slash - 1);
            response.status = name == "missing" ? 404 : 200;
            const std::string body = "log.push('" + name + "')";
            for (char c : body)
                response.body.PushBack(static_cast<uint8_t>(c));
            const bool json = url.size() > 5 && url.compare(url.size() - 5, 5, ".json") == 0;
            response.headers.PushBack(
                core::StringPair{core::String("Content-Type"), core::String(json ? "application/json" : "text/javascript")});
            return response;
        }
    };

    class InsertedScriptTest : public scripting_tests::HeldLoaderFixture<ScriptLoader>
    {
    protected:
        void SetUp() override
        {
            HeldLoaderFixture::SetUp();
            // Adding and removing "async" leaves a script that runs in insertion order.
            Run("var log = [];"
                "function insert(name, inOrder) { var s = document.createElement('script');"
                "  s.setAttribute('src', name + '.js');"
                "  if (inOrder) { s.setAttribute('async', ''); s.removeAttribute('async'); }"
                "  s.addEventListener('load', function () { log.push(name + ':load') });"
                "  s.addEventListener('error', function () { log.push(name + ':error') });"
                "  document.body.appendChild(s); return s; }");
        }
    };

    TEST_F(InsertedScriptTest, InOrderScriptsWaitForEarlierOnesAndTheOthersRunAsTheyArrive)
    {
        Run("insert('a', true); insert('b', true); insert('c', false); log.push('inserted')");
        EXPECT_EQ(loader.started.size(), 3u);
        EXPECT_TRUE(loader.blocking.empty());
        loader.Deliver("https://a.test/b.js");
        Turns();
        EXPECT_EQ(Run("log.join()"), "inserted");
        loader.Deliver("https://a.test/c.js");
        Turns();
        EXPECT_EQ(Run("log.join()"), "inserted,c,c:load");
        loader.Deliver("https://a.test/a.js");
        Turns();
        EXPECT_EQ(Run("log.join()"), "inserted,c,c:load,a,a:load,b,b:load");
    }

    TEST_F(InsertedScriptTest, AnAnswerInsideTheInsertionRunsInALaterTask)
    {
        Run("insert('a', false); log.push('inserted')");
        loader.Deliver("https://a.test/a.js");
        EXPECT_EQ(Run("log.join()"), "inserted");
        Turns();
        EXPECT_EQ(Run("log.join()"), "inserted,a,a:load");
    }

    TEST_F(InsertedScriptTest, TheURLAtInsertionIsFetchedAndFailuresFireError)
    {
        Run("var s = insert('a', false); s.removeAttribute('src'); s.textContent = \"log.push('inline')\";"
            "insert('missing', false)");
        loader.Deliver("https://a.test/a.js");
        loader.Deliver("https://a.test/missing.js");
        Turns();
        EXPECT_EQ(Run("log.join()"), "a,a:load,missing:error");
    }

    // Before the loader can fetch in the background, the script is fetched blocking in a later
    // task, still from the URL it had when inserted.
    TEST_F(InsertedScriptTest, BeforeTheLoaderIsReadyTheScriptIsFetchedInALaterTask)
    {
        loader.ready = false;
        Run("var s = insert('a', false); s.removeAttribute('src'); s.textContent = \"log.push('inline')\";"
            "log.push('inserted')");
        EXPECT_TRUE(loader.blocking.empty());
        Turns();
        EXPECT_EQ(Run("log.join()"), "inserted,a,a:load");
        ASSERT_EQ(loader.blocking.size(), 1u);
        EXPECT_EQ(loader.blocking[0], "https://a.test/a.js");
        EXPECT_TRUE(loader.started.empty());
    }

    TEST_F(InsertedScriptTest, ModuleScriptsNeedAJavaScriptMimeType)
    {
        page->LoadHTML("<body><script>var log = [];</script>"
                       "<script type=\"module\" src=\"good.js\"></script>"
                       "<script type=\"module\" src=\"data.json\" onerror=\"log.push('json:error')\"></script></body>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        EXPECT_EQ(Run("log.join()"), "good,json:error");
    }

    TEST_F(InsertedScriptTest, TheLoadEventWaitsForInsertedScripts)
    {
        page->LoadHTML("<body><script>var log = [];"
                       "var s = document.createElement('script'); s.setAttribute('src', 'late.js');"
                       "document.body.appendChild(s);"
                       "addEventListener('load', function () { log.push('load') });</script></body>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        EXPECT_EQ(Run("log.join() + ':' + document.readyState"), ":interactive");
        loader.Deliver("https://a.test/late.js");
        Turns();
        EXPECT_EQ(Run("log.join() + ':' + document.readyState"), "late,load:complete");
    }

    // A script's source is its own text children: text inside a child element is not script, and a
    // not-started script given text by an insertion runs first (its children changed within the
    // insertion), before the script that came with that text is prepared after the insertion.
    TEST_F(InsertedScriptTest, AScriptGivenChildrenRunsItsTextChildrenBeforeScriptsInsertedWithThem)
    {
        Evaluate("var log = []; var outer = document.createElement('script'); document.body.appendChild(outer);"
                 "var frag = document.createDocumentFragment();"
                 "var div = document.createElement('div'); div.textContent = 'log.push(\"div\");';"
                 "var inner = document.createElement('script'); inner.textContent = 'log.push(\"inner\");';"
                 "frag.appendChild(document.createTextNode('log.push(\"outer\");'));"
                 "frag.appendChild(div); frag.appendChild(inner);"
                 "frag.appendChild(document.createTextNode('log.push(\"outer end\");'));"
                 "outer.appendChild(frag); log.push('after');");
        EXPECT_EQ(Run("log.join()"), "outer,outer end,inner,after");
        // The inner script's own text given to the started outer one afterwards does not run.
        Evaluate("log = []; var s1 = document.createElement('script'); document.body.appendChild(s1);"
                 "var s2 = document.createElement('script');"
                 "s2.textContent = 'log.push(\"s2\"); s1.appendChild(new Text(\"log.push(1)\")); log.push(\"s2 end\");';"
                 "var f = document.createDocumentFragment(); f.appendChild(new Text('log.push(\"s1\");'));"
                 "f.appendChild(s2); s1.appendChild(f);");
        EXPECT_EQ(Run("log.join()"), "s1,s2,s2 end");
    }

    // A script's preparation that ended early (no source and no text, or a type that does not run)
    // leaves it not started, with its force-async flag set: a source set on it, or new children
    // once its type runs, prepare it again. A started or disconnected script is not.
    TEST_F(InsertedScriptTest, AScriptThatDidNotStartIsPreparedByANewSourceOrNewChildren)
    {
        page->LoadHTML("<body><script>var log = [];</script><script id=empty></script>"
                       "<script id=data type=text/plain>log.push('data')</script>"
                       "<script id=ran>log.push('ran')</script></body>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        EXPECT_EQ(Run("log.join()"), "ran");
        EXPECT_EQ(Run("String(document.getElementById('empty').async)"), "true");
        EXPECT_EQ(Run("String(document.getElementById('ran').async)"), "false");
        // A parser-inserted empty script given a source.
        Run("document.getElementById('empty').src = 'parsed.js';"
            // One inserted by script, empty when inserted.
            "var late = document.createElement('script'); document.body.appendChild(late); late.src = 'late.js';"
            // A disconnected one and a started one are not prepared by a source.
            "var loose = document.createElement('script'); loose.src = 'loose.js';"
            "document.getElementById('ran').src = 'again.js';"
            // A data block made JavaScript runs once its children change.
            "var data = document.getElementById('data'); data.removeAttribute('type');"
            "data.appendChild(document.createTextNode(''));"
            // An external one inserted with a type that does not run, its type then made
            // JavaScript, starts when its source changes.
            "var typed = document.createElement('script'); typed.type = 'invalid'; typed.src = 'first.js';"
            "document.body.appendChild(typed); typed.type = ''; typed.src = 'changed.js';");
        EXPECT_EQ(Run("log.join()"), "ran,data");
        ASSERT_EQ(loader.started.size(), 3u);
        EXPECT_EQ(loader.started[0], "https://a.test/parsed.js");
        EXPECT_EQ(loader.started[1], "https://a.test/late.js");
        EXPECT_EQ(loader.started[2], "https://a.test/changed.js");
        // Both are async now: each runs as it arrives.
        loader.Deliver("https://a.test/late.js");
        Turns();
        loader.Deliver("https://a.test/parsed.js");
        Turns();
        EXPECT_EQ(Run("log.join()"), "ran,data,late,parsed");
        // A started script's source set again prepares nothing more.
        Run("late.src = 'other.js'; late.setAttribute('src', 'other.js')");
        EXPECT_EQ(loader.started.size(), 3u);
    }

    // A loader that queues fetches before it is ready (the load job's) gets the parser's scripts
    // and the sheets before them in the background: each script waits for its body and for the
    // sheets of the links before it while the page's tasks run, and one an earlier script took out
    // of the document still runs.
    TEST_F(InsertedScriptTest, ParserScriptsWaitForTheirBodiesAndTheSheetsBeforeThem)
    {
        loader.ready = false;
        loader.deferrable = true;
        page->LoadHTML("<body><script>var log = []; setTimeout(function () { log.push('timer') }, 0);</script>"
                       "<link rel=stylesheet href=sheet.css><script>log.push('after sheet')</script>"
                       "<script src=blocking.js></script><script id=d defer src=deferred.js></script>"
                       "<script>log.push('inline'); document.getElementById('d').remove()</script>"
                       "<link rel=stylesheet href=late.css></body>");
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        Turns();
        EXPECT_EQ(Run("log.join() + ':' + document.readyState"), "timer:loading");
        EXPECT_TRUE(loader.blocking.empty());
        // The page hands its sheets' URLs over as written; the loader resolves them.
        for (const char* url : {"sheet.css", "late.css", "https://a.test/blocking.js", "https://a.test/deferred.js"})
            EXPECT_NE(std::find(loader.started.begin(), loader.started.end(), std::string(url)), loader.started.end())
                << url;
        loader.Deliver("https://a.test/deferred.js");
        loader.Deliver("sheet.css");
        Turns();
        EXPECT_EQ(Run("log.join()"), "timer,after sheet");
        loader.Deliver("https://a.test/blocking.js");
        Turns();
        // The deferred script waits for the sheet after the last script too.
        EXPECT_EQ(Run("log.join() + ':' + document.readyState"), "timer,after sheet,blocking,inline:interactive");
        loader.Deliver("late.css");
        Turns();
        EXPECT_EQ(Run("log.join()"), "timer,after sheet,blocking,inline,deferred");
    }
}
}
