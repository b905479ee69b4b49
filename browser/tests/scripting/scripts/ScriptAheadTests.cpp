// Classic scripts parsed ahead on the page's parse pool: no pool no jobs, one job per preloaded
// URL, preloads and long inline scripts taken back only for the text that runs, syntax errors
// from a stored parse, kinds that never get a job, and jobs that go with their page.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/page/ParseThreads.h"
#include "browser/dom/Document.h"
#include "browser/dom/Element.h"

#include <gtest/gtest.h>

#include <string>

namespace script_ahead_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Gives the inherited page a parse pool and lets the tests watch jobs through the engine's
    // AheadJobCount. A job is begun by a preload, by BeginInlineAhead or directly by
    // BeginScriptAhead. Insert then runs a script element, and the count falling back to 0 shows
    // that its job was taken back, while Run shows which text really ran.
    class ScriptAheadTest : public BindingFixture
    {
    protected:
        void SetUp() override
        {
            // The base set-up goes first, because the next line already dereferences the page.
            BindingFixture::SetUp();
            page->parsePool = &threads;
        }

        // Copies byte for byte, without a terminator. The cast matters for bytes above 0x7F: the
        // 0xEF of a byte order mark stays 239 even where char is signed.
        static core::Array<uint8_t> Bytes(const std::string& text)
        {
            core::Array<uint8_t> bytes;
            for (char c : text)
                bytes.PushBack(static_cast<uint8_t>(c));
            return bytes;
        }

        // A script element with the attributes and text, not yet in the document.
        core::Ptr<browser::dom::Element> Script(std::initializer_list<std::pair<const char*, const char*>> attributes,
                                                const std::string& text)
        {
            core::Ptr<browser::dom::Element> script(new browser::dom::Element("script", browser::dom::HTMLNamespace));
            for (const auto& attribute : attributes)
                script->SetAttribute(attribute.first, attribute.second);
            // An empty text adds no child at all, so an external script made with "" has no text
            // node.
            if (!text.empty())
                script->AppendChild(core::Ptr<browser::dom::Node>(
                    new browser::dom::Text(core::StringView(text.data(), text.data() + text.size()))));
            return script;
        }

        // Inserts the element into the body and runs it at once.
        void Insert(core::Ptr<browser::dom::Element> script)
        {
            // Detach gives up the Element pointer's hold so that the Node pointer takes it over.
            // The null reference node means the script goes in as the body's last child.
            engine.InsertBefore(page->document->Body(), core::Ptr<browser::dom::Node>(script.Detach()), nullptr);
            // Inserting and running are separate steps here: this call is what runs the script, so
            // callers can check its effects as soon as Insert returns.
            engine.PrepareInsertedScripts(true);
        }

        // The name the next inline script of the window runs under.
        std::string NextInlineName()
        {
            // Reads the counter without advancing it. The name therefore fits the next insertion
            // only if no other inline script runs in between, so call it right before
            // BeginInlineAhead and Insert.
            const core::String name = engine.InlineScriptName(window, window->inlineScriptCounter + 1);
            return std::string(name.Data(), name.Length());
        }

        // The filler alone is as long as InlineAheadMinimum, so the result is above it by the
        // length of the code plus the four comment marks. Sitting in a comment, it does not change
        // what the code does.
        static std::string LongScript(const std::string& code)
        {
            return code + "/*" + std::string(browser::scripting::ScriptEngine::InlineAheadMinimum, 'x') + "*/";
        }

        // The page holds just the address of this object, set in SetUp; a test may put null there
        // to take the pool away.
        browser::ParseThreads threads{1};
    };

    // Tries the three ways to begin a job. The inline text is a long one, so its length cannot be
    // the reason that no job appears.
    TEST_F(ScriptAheadTest, APageWithoutAPoolGetsNoJobs)
    {
        page->parsePool = nullptr;
        // An id of 0 means that no job was begun.
        EXPECT_EQ(engine.BeginScriptAhead(page.Get(), "data:text/javascript,1", Bytes("1"), false), 0u);
        engine.PreloadScript(*page, "data:text/javascript,1", Bytes("1"));
        core::Ptr<browser::dom::Element> script = Script({}, LongScript("1"));
        engine.BeginInlineAhead(page.Get(), script.Get(), "inline");
        EXPECT_EQ(engine.AheadJobCount(), 0u);
    }

    // The count goes 1, 1, 2, 3: the repeated preload adds nothing, the a=2 URL adds a second job,
    // and the direct call adds a third.
    TEST_F(ScriptAheadTest, TwoPreloadsOfOneURLMakeOneJob)
    {
        engine.PreloadScript(*page, "data:text/javascript,a=1", Bytes("a=1"));
        engine.PreloadScript(*page, "data:text/javascript,a=1", Bytes("a=1"));
        EXPECT_EQ(engine.AheadJobCount(), 1u);
        engine.PreloadScript(*page, "data:text/javascript,a=2", Bytes("a=2"));
        EXPECT_EQ(engine.AheadJobCount(), 2u);
        // BeginScriptAhead does not look for an earlier job of the same URL as PreloadScript does,
        // so a=1 now has two.
        EXPECT_NE(engine.BeginScriptAhead(page.Get(), "data:text/javascript,a=1", Bytes("a=1"), false), 0u);
        EXPECT_EQ(engine.AheadJobCount(), 3u);
    }

    TEST_F(ScriptAheadTest, APreloadRunsOnlyWhenItsBytesAreTheOnesFetched)
    {
        // In the first case the preloaded bytes differ from the fetched ones by a UTF-8 byte order
        // mark, and 'same' runs. In the second the preload says 'stale' but the URL yields
        // 'fresh', which must win.
        const struct
        {
            const char* preloaded;
            const char* ran;
        } cases[] = {
            {"\xEF\xBB\xBFran = 'same'", "same"},
            {"ran = 'stale'", "fresh"},
        };
        for (const auto& c : cases)
        {
            // The data: URL carries its own script text, so what is fetched follows from "ran"
            // whatever bytes were preloaded under that URL.
            const std::string url = std::string("data:text/javascript,ran = '") + c.ran + "'";
            engine.PreloadScript(*page, url.c_str(), Bytes(c.preloaded));
            // Makes sure a job existed, so that the 0 after Insert means it was removed and not
            // that it never began.
            ASSERT_EQ(engine.AheadJobCount(), 1u);
            Insert(Script({{"src", url.c_str()}}, ""));
            // The job goes in both cases: a preload whose bytes do not match is dropped, not kept
            // for a later script.
            EXPECT_EQ(engine.AheadJobCount(), 0u) << c.ran;
            EXPECT_EQ(Run("ran"), c.ran);
        }
    }

    // The script is wrong at its ninth character: "var x = " takes eight columns, so the semicolon
    // is reported at 1:9.
    TEST_F(ScriptAheadTest, ASyntaxErrorComesFromTheStoredParse)
    {
        engine.PreloadScript(*page, "data:text/javascript,var x = ;", Bytes("var x = ;"));
        Insert(Script({{"src", "data:text/javascript,var x = ;"}}, ""));
        EXPECT_EQ(engine.AheadJobCount(), 0u);
        const std::vector<std::string> errors = Errors();
        // Exactly one error: the failed parse is reported when the script runs, not a second time
        // for the preload. The assertion also guards the errors[0] reads below.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Uncaught SyntaxError"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("data:text/javascript,var x = ;:1:9"), std::string::npos) << errors[0];
    }

    TEST_F(ScriptAheadTest, ALongInlineScriptRunsItsTextAsItIsWhenItRuns)
    {
        core::Ptr<browser::dom::Element> script = Script({}, LongScript("var inline = 'parsed ahead';"));
        // The name is worked out before Insert, since running the script uses it up.
        engine.BeginInlineAhead(page.Get(), script.Get(), NextInlineName().c_str());
        EXPECT_EQ(engine.AheadJobCount(), 1u);
        // The cast moves the pointer into Insert; the variable is given a new script before its
        // next use.
        Insert(static_cast<core::Ptr<browser::dom::Element>&&>(script));
        EXPECT_EQ(engine.AheadJobCount(), 0u);
        EXPECT_EQ(Run("inline"), "parsed ahead");

        // Text changed after the job began: the new text runs.
        script = Script({}, LongScript("var inline = 'old';"));
        engine.BeginInlineAhead(page.Get(), script.Get(), NextInlineName().c_str());
        // Writes the text node's data directly, after the job was begun with the 'old' text. The
        // job must be dropped when the script runs, or "inline" would be 'old'.
        static_cast<browser::dom::Text*>(script->FirstChild())->data = core::String(LongScript("inline = 'new';").c_str());
        Insert(static_cast<core::Ptr<browser::dom::Element>&&>(script));
        EXPECT_EQ(engine.AheadJobCount(), 0u);
        EXPECT_EQ(Run("inline"), "new");
    }

    // One reason for refusal per element: the module and nomodule scripts are long enough, so only
    // their attributes can keep them from getting a job.
    TEST_F(ScriptAheadTest, ShortModuleAndNomoduleScriptsGetNoInlineJob)
    {
        core::Ptr<browser::dom::Element> shortOne = Script({}, "var s = 1;");
        core::Ptr<browser::dom::Element> module = Script({{"type", "module"}}, LongScript("1"));
        core::Ptr<browser::dom::Element> nomodule = Script({{"nomodule", ""}}, LongScript("1"));
        for (browser::dom::Element* element : {shortOne.Get(), module.Get(), nomodule.Get()})
            engine.BeginInlineAhead(page.Get(), element, "inline");
        EXPECT_EQ(engine.AheadJobCount(), 0u);
    }

    // The first script rewrites the second before its turn, while the third stays as parsed. The
    // result "changed,ahead" shows that replacing one script's text does not disturb the other's.
    TEST_F(ScriptAheadTest, ParserScriptsChangedByEarlierScriptsRunTheirNewText)
    {
        page->LoadHTML(core::StringView(
            ("<script>document.getElementById('late').textContent = \"second = 'changed'\"</script>"
             "<script id=late>" + LongScript("second = 'original';") + "</script>"
             "<script>" + LongScript("third = 'ahead';") + "</script>").c_str()));
        // The load made a new document, so its window is looked up again before Run evaluates in
        // it.
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Run("second + ',' + third"), "changed,ahead");
        // Also counts the job of the rewritten script, which must not linger although its parse
        // was of no use.
        EXPECT_EQ(engine.AheadJobCount(), 0u);
    }

    // Neither preload is ever run, so only the page's end can bring the count from 2 to 0. The
    // engine outlives the page here and must not keep its jobs.
    TEST_F(ScriptAheadTest, JobsGoWithTheirPage)
    {
        engine.PreloadScript(*page, "data:text/javascript,1", Bytes("1"));
        engine.PreloadScript(*page, "data:text/javascript,2", Bytes("2"));
        EXPECT_EQ(engine.AheadJobCount(), 2u);
        page.Reset();
        EXPECT_EQ(engine.AheadJobCount(), 0u);
    }
}
}
