// Script elements of a loaded document: the run order of parser-inserted scripts (blocking, then
// deferred, async and module ones in tree order), the ready state, load and parse errors, inline
// script names, scripts inserted by script, and module graphs with JSON modules, import() and
// import.meta.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace script_element_tests
{
using scripting_tests::BindingFixture;

namespace
{
    class ScriptElementTest : public BindingFixture
    {
    protected:
        // Loads the markup as the page's new document and finds its window.
        void Load(const char* html)
        {
            page->LoadHTML(core::StringView(html));
            window = engine.FindWindowOfPage(page.Get());
            ASSERT_NE(window, nullptr);
        }

        bool Logged(const std::string& part) const
        {
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                if (std::string(message.text.Data(), message.text.Length()).find(part) != std::string::npos)
                    return true;
            return false;
        }
    };

    TEST_F(ScriptElementTest, ParserScriptsRunBlockingFirstThenTheRestInTreeOrder)
    {
        Load("<script>var order = []; order.push('inline1:' + document.readyState)</script>"
             "<script src=\"data:text/javascript,order.push('defer:' + document.readyState)\" defer></script>"
             "<script type=\"module\">order.push('module:' + document.readyState)</script>"
             "<script>order.push('inline2:' + document.readyState)</script>"
             "<script src=\"data:text/javascript,order.push('async')\" async></script>"
             "<script src=\"data:text/javascript,order.push('blocking')\"></script>"
             "<script type=\"text/plain\">order.push('data block')</script>"
             "<script type=\"text/javascript; charset=utf-8\">order.push('parameter')</script>"
             "<script nomodule>order.push('nomodule')</script>"
             "<script type=\"module\" nomodule>order.push('module nomodule')</script>");
        EXPECT_EQ(Run("order.join()"), "inline1:loading,inline2:loading,blocking,defer:interactive,"
                                       "module:interactive,async,module nomodule");
        EXPECT_EQ(Run("document.readyState"), "complete");
    }

    TEST_F(ScriptElementTest, AllBlockingScriptsReachInteractiveAfterTheLast)
    {
        Load("<script>var states = [document.readyState];"
             "document.addEventListener('DOMContentLoaded', () => states.push(document.readyState))</script>"
             "<script>states.push(document.readyState)</script>");
        EXPECT_EQ(Run("states.join()"), "loading,loading,interactive");
        EXPECT_EQ(Run("document.readyState"), "complete");
    }

    TEST_F(ScriptElementTest, LoadAndParseErrorsAreReportedAndLaterScriptsRun)
    {
        Load("<script>var ran = []</script>"
             "<script src=\"data:text/javascript;base64,%%%\"></script>"
             "<script>var x = ;</script>"
             "<script>throw new Error('boom')</script>"
             "<script src=\"file:///c:/secret.js\"></script>"
             "<script>ran.push('last')</script>");
        EXPECT_EQ(Run("ran.join()"), "last");
        EXPECT_TRUE(Logged("Failed to load the script data:text/javascript;base64,%%%"));
        EXPECT_TRUE(Logged("Uncaught SyntaxError"));
        EXPECT_TRUE(Logged("Uncaught Error: boom"));
        EXPECT_TRUE(Logged("Not allowed to load local resource: file:///c:/secret.js"));
        EXPECT_TRUE(Logged("Failed to load the script file:///c:/secret.js"));
    }

    // The stack frames of inline scripts name the document with its lines and columns: a first
    // line's columns count from where the text starts after the start tag (in UTF-16 units), the
    // later lines' from the line's start. A script made by script has only its own lines.
    TEST_F(ScriptElementTest, InlineScriptStacksNameTheDocumentsLinesAndColumns)
    {
        page->url = core::String("http://a.test/doc.html");
        Load("<!DOCTYPE html>\n"
             "<p>x</p><script>var s1 = new Error('a').stack</script>\n"
             "<script>\nfunction f() {\n  return new Error('b').stack }\nvar s2 = f()</script>\n"
             "<p>\xF0\x9F\x98\x80</p><script>var s3 = new Error('c').stack</script><script src=\"data:text/javascript,1\"></script>\n"
             "<script>var made = document.createElement('script'); made.textContent = 'var s4 = new Error(\"d\").stack';"
             " document.body.appendChild(made)</script>\n");
        struct Case
        {
            const char* name;
            const char* stack;
        };
        const Case cases[] = {
            {"s1", "Error: a\n    at http://a.test/doc.html:2:26"},
            {"s2", "Error: b\n    at f (http://a.test/doc.html:5:10)\n    at http://a.test/doc.html:6:10"},
            {"s3", "Error: c\n    at http://a.test/doc.html:7:27"},
            // Appended from the running script: its frame sits below the made script's.
            {"s4", "Error: d\n    at http://a.test/doc.html:1:10\n    at http://a.test/doc.html:8:119"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.name), c.stack) << c.name;
    }

    // Errors and messages of inline scripts name the document and its lines: the parser's line of
    // the script's text plus the line within it; a script made by script counts its own lines.
    TEST_F(ScriptElementTest, InlineScriptLocationsAreLinesOfTheDocument)
    {
        page->url = core::String("http://a.test/doc.html");
        Load("<!DOCTYPE html>\n<title>t</title>\n"
             "<script>var got = []; onerror = function (m, f, l) { got.push(f + '|' + l); return true }</script>\n"
             "<p>text\nmore</p>\n"
             "<script>\n\n  console.log('said');\n  null.x</script>\n"
             "<script>document.write('<p>\\n</p>')</script>"
             "<script>Promise.reject(new Error('refused'))</script>\n"
             "<script>var made = document.createElement('script'); made.textContent = '\\n\\nnull.y';"
             " document.body.appendChild(made)</script>\n");
        EXPECT_EQ(Run("got.join()"), "http://a.test/doc.html|9,http://a.test/doc.html|3") << Run("got.join()");
        struct Expected
        {
            const char* text;
            uint32_t line;
        };
        // Written text is parsed on its own: only the document's newlines count.
        const Expected expected[] = {{"said", 8}, {"Uncaught (in promise) Error: refused", 10}};
        for (int turn = 0; turn < 10 && !Logged("refused"); ++turn)
            engine.RunDueTasks();
        for (const Expected& e : expected)
        {
            bool found = false;
            for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
                if (std::string(message.text.Data(), message.text.Length()).rfind(e.text, 0) == 0)
                {
                    found = true;
                    EXPECT_EQ(std::string(message.source.Data(), message.source.Length()), "http://a.test/doc.html");
                    EXPECT_EQ(message.line, e.line) << e.text;
                }
            EXPECT_TRUE(found) << e.text;
        }
    }

    // An event handler attribute's errors and stacks name the document and the line of its
    // element's start tag, as Chromium does: the body's for the window's handlers, a button's for
    // its own; a handler set by script keeps its own name.
    TEST_F(ScriptElementTest, HandlerAttributeErrorsNameTheDocumentsLine)
    {
        page->url = core::String("http://a.test/doc.html");
        Load("<!DOCTYPE html>\n<title>t</title>\n"
             "<body onload=\"window.fromBody = new Error('b').stack\">\n"
             "<p>text</p>\n"
             "<button id=b onclick=\"missingFunction()\">x</button>\n"
             "<p id=p>y</p>\n"
             "<script>document.getElementById('b').click();"
             " document.getElementById('p').setAttribute('onclick', 'window.fromScript = new Error(1).stack');"
             " document.getElementById('p').click()</script>\n");
        for (int turn = 0; turn < 10 && Run("typeof fromBody") == "undefined"; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("fromBody"), "Error: b\n    at onload (http://a.test/doc.html:3:19)");
        EXPECT_EQ(Run("fromScript.split('\\n')[1]"), "    at onclick (onclick:2:21)");
        bool found = false;
        for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
            if (std::string(message.text.Data(), message.text.Length())
                    .rfind("Uncaught ReferenceError: missingFunction is not defined\n    at onclick "
                           "(http://a.test/doc.html:5:1)",
                           0) == 0)
            {
                found = true;
                EXPECT_EQ(std::string(message.source.Data(), message.source.Length()), "http://a.test/doc.html");
                EXPECT_EQ(message.line, 5u);
            }
        EXPECT_TRUE(found);
    }

    // An uncaught error in a data: script names the data: URL, even when its text holds
    // parentheses, with the line and column within that text.
    TEST_F(ScriptElementTest, ErrorsInDataScriptsNameTheirURL)
    {
        struct Case
        {
            const char* src;
            const char* expected;
        };
        const Case cases[] = {
            {"data:text/javascript,throw new Error('a')", "data:text/javascript,throw new Error('a')|1|7"},
            {"data:text/javascript,function f() { throw new Error('b') } f()",
             "data:text/javascript,function f() { throw new Error('b') } f()|1|22"},
            {"data:text/javascript,%0A%0Anull.x", "data:text/javascript,%0A%0Anull.x|3|5"},
        };
        for (const Case& c : cases)
        {
            const std::string html = std::string("<script>var got = []; onerror = function (m, f, l, c, e) {"
                                                 " got.push(f + '|' + l + '|' + c); return e instanceof Error }</script>"
                                                 "<script src=\"") + c.src + "\"></script>";
            Load(html.c_str());
            EXPECT_EQ(Run("got.join()"), c.expected) << c.src;
            EXPECT_FALSE(Logged("Uncaught")) << c.src;
        }
    }

    TEST_F(ScriptElementTest, CurrentScriptIsTheRunningClassicElement)
    {
        Load("<script>var seen = [document.currentScript.textContent.length]</script>"
             "<script src=\"data:text/javascript,seen.push(document.currentScript.getAttribute('src').length)\"></script>"
             "<script type=\"module\">seen.push(document.currentScript)</script>"
             "<script>"
             "var inner = document.createElement('script');"
             "inner.textContent = 'seen.push(document.currentScript === inner)';"
             "document.body.appendChild(inner);"
             "seen.push(document.currentScript !== inner)"
             "</script>");
        // The module runs last, deferred, and sees null.
        EXPECT_EQ(Run("seen.join()"), "54,81,true,true,");
        EXPECT_EQ(Run("document.currentScript"), "null");
    }

    TEST_F(ScriptElementTest, ExternalScriptsFireLoadOrErrorAndTheDocumentItsReadinessChanges)
    {
        Load("<body><script>"
             "var log = [];"
             "document.addEventListener('readystatechange', function (e) {"
             "  log.push('state:' + document.readyState + ':' + e.isTrusted); });"
             "var good = document.body.firstChild.nextSibling, bad = good.nextSibling;"
             "good.addEventListener('load', function (e) { log.push('load:' + e.isTrusted + ':' + e.bubbles); });"
             "good.addEventListener('error', function () { log.push('wrong error'); });"
             "bad.addEventListener('error', function (e) { log.push('error:' + (e.target === bad)); });"
             "bad.addEventListener('load', function () { log.push('wrong load'); });"
             "</script><script src=\"data:text/javascript,log.push('ran')\"></script>"
             "<script src=\"data:text/javascript;base64,%%%\"></script></body>");
        EXPECT_EQ(Run("log.join()"), "ran,load:true:false,error:true,state:interactive:true,state:complete:true");
    }

    TEST_F(ScriptElementTest, ScriptsInsertedByScriptRunWhenConnected)
    {
        Load("<body><script>"
             "var order = [];"
             "var s = document.createElement('script');"
             "s.textContent = \"order.push('inserted')\";"
             "document.body.appendChild(s);"
             "order.push('after');"
             "var empty = document.createElement('script');"
             "document.body.appendChild(empty);"
             "empty.remove();"
             "empty.textContent = \"order.push('filled')\";"
             "document.body.appendChild(empty);"
             "var detached = document.createElement('div');"
             "var inner = document.createElement('script');"
             "inner.textContent = \"order.push('subtree')\";"
             "detached.appendChild(inner);"
             "order.push('detached');"
             "document.body.appendChild(detached);"
             "document.body.appendChild(s);"
             "</script></body>");
        EXPECT_EQ(Run("order.join()"), "inserted,after,filled,detached,subtree");
    }

    // A deferred script whose "src" an earlier script took away or changed still runs what the
    // parse asked for.
    TEST_F(ScriptElementTest, DeferredScriptsRunTheSourceOfTheParse)
    {
        Load("<script id=a defer src=\"data:text/javascript,log.push('a')\">log.push('inline a')</script>"
             "<script id=b defer src=\"data:text/javascript,log.push('b')\"></script>"
             "<script>var log = []; document.getElementById('a').removeAttribute('src');"
             "document.getElementById('b').setAttribute('src', \"data:text/javascript,log.push('changed')\");</script>");
        EXPECT_EQ(Run("log.join()"), "a,b");
    }

    // A parser script an earlier script took out of the document still runs; one moved into another
    // document does not.
    TEST_F(ScriptElementTest, ParserScriptsRunWhenAnEarlierScriptRemovedThem)
    {
        Load("<script>var log = []; document.getElementById('d').remove(); document.getElementById('i').remove();"
             "document.implementation.createHTMLDocument('').body.appendChild(document.getElementById('m'));</script>"
             "<script id=d defer src=\"data:text/javascript,log.push('deferred')\"></script>"
             "<script id=i>log.push('inline')</script><script id=m>log.push('moved')</script>");
        EXPECT_EQ(Run("log.join()"), "inline,deferred");
    }

    // A script's uncaught exception is reported before the microtasks it queued run, whether it
    // was parsed ahead or in turn; a script that throws nothing runs its microtasks at its end.
    TEST_F(ScriptElementTest, AnExceptionIsReportedBeforeTheScriptsMicrotasks)
    {
        Load("<script>var log = []; addEventListener('error', function (e) { log.push('error'); e.preventDefault() });</script>"
             "<script>Promise.resolve().then(function () { log.push('microtask') }); log.push('body'); throw 1;</script>"
             "<script src=\"data:text/javascript,queueMicrotask(function () { log.push('external microtask') });"
             "log.push('external'); throw 2\"></script>"
             "<script>queueMicrotask(function () { log.push('quiet microtask') }); log.push('quiet')</script>"
             "<script>log.push('next')</script>");
        EXPECT_EQ(Run("log.join()"), "body,error,microtask,external,error,external microtask,quiet,quiet microtask,next");
    }

    // An inline parser script given a "src" by an earlier script still runs its text.
    TEST_F(ScriptElementTest, AnInlineScriptGivenASourceByAnEarlierOneRunsItsText)
    {
        Load("<script>var log = []; document.getElementById('b').src = \"data:text/javascript,log.push('src')\";"
             "document.getElementById('c').src = \"data:text/javascript,log.push('deferred src')\"</script>"
             "<script id=b>log.push('inline')</script><script id=c type=module>log.push('module')</script>");
        EXPECT_EQ(Run("log.join()"), "inline,module");
    }

    // An empty script of the document that has not started runs when it is given text, once.
    TEST_F(ScriptElementTest, TextAppendedToAnEmptyScriptRunsIt)
    {
        Load("<head><script></script></head><body><script>var log = [];"
             "var empty = document.getElementsByTagName('script')[0];"
             "empty.appendChild(document.createTextNode(\"log.push('appended')\"));"
             "log.push('after');"
             "empty.appendChild(document.createTextNode(\"log.push('again')\"));"
             "var loose = document.createElement('script');"
             "loose.appendChild(document.createTextNode(\"log.push('loose')\"));"
             "log.push('detached');"
             "</script></body>");
        EXPECT_EQ(Run("log.join()"), "appended,after,detached");
    }

    TEST_F(ScriptElementTest, ScriptsInsertingScriptsWithoutEndStopAtTheStackLimit)
    {
        Load("<body><script>"
             "var depth = 0;"
             "function again() { depth++; var s = document.createElement('script');"
             "  s.textContent = 'again()'; document.body.appendChild(s); }"
             "again();"
             "</script></body>");
        EXPECT_GT(std::stoi(Run("depth")), 10);
        EXPECT_TRUE(Logged("Uncaught"));
    }

    TEST_F(ScriptElementTest, ModuleGraphsLoadImportsJsonAndImportMeta)
    {
        Load("<script type=\"module\">"
             "import value from \"data:text/javascript,export default 40\";"
             "import data from 'data:application/json,{\"n\":2}' with { type: 'json' };"
             "import 'data:text/javascript,globalThis.metaURL = import.meta.url';"
             "globalThis.sum = value + data.n;"
             "import('data:text/javascript,export const late = 7').then(m => { globalThis.late = m.late });"
             "</script>"
             "<script type=\"module\">import 'bare-name'; globalThis.bare = 1;</script>"
             "<script type=\"module\">import 'data:text/javascript;base64,%%%'; globalThis.broken = 1;</script>"
             "<script type=\"module\">throw new RangeError('own')</script>");
        EXPECT_EQ(Run("sum"), "42");
        EXPECT_EQ(Run("metaURL"), "data:text/javascript,globalThis.metaURL = import.meta.url");
        EXPECT_EQ(Run("late"), "7");
        EXPECT_EQ(Run("typeof bare + typeof broken"), "undefinedundefined");
        EXPECT_TRUE(Logged("Failed to load the module script: "));
        EXPECT_TRUE(Logged("bare-name"));
        EXPECT_TRUE(Logged("Uncaught RangeError: own"));
    }

    // import() in a classic script, on a page that has no module script to have made the loader.
    TEST_F(ScriptElementTest, ClassicScriptsImportModules)
    {
        Load("<script>import('data:text/javascript,export default 5').then(m => { globalThis.got = m.default },"
             " e => { globalThis.got = String(e) });</script>");
        EXPECT_EQ(Run("got"), "5");
    }

    // An inline module's relative imports resolve against the document's address.
    TEST_F(ScriptElementTest, InlineModulesImportRelativeToTheDocument)
    {
        page->SetURL(core::StringView("http://example.test/dir/page.html"));
        Load("<script type=\"module\">import './sibling.js';</script><script>globalThis.n = 1</script>");
        EXPECT_FALSE(Logged("relative references must start with"));
        EXPECT_TRUE(Logged("http://example.test/dir/sibling.js"));
    }

    // import.meta.resolve names what a specifier would import, without importing it.
    TEST_F(ScriptElementTest, ImportMetaResolveResolvesAgainstTheModule)
    {
        page->SetURL(core::StringView("http://example.test/dir/page.html"));
        Load("<script type=\"module\">globalThis.r = [import.meta.resolve('./x.js'), import.meta.resolve('/y.js'),"
             " import.meta.resolve('data:text/javascript,1')];"
             " try { import.meta.resolve('bare') } catch (e) { r.push(e.name) }</script>");
        EXPECT_EQ(Run("r.join()"), "http://example.test/dir/x.js,http://example.test/y.js,data:text/javascript,1,TypeError");
    }

    // Classic scripts with both "for" and "event" run only as the window's load handler.
    TEST_F(ScriptElementTest, ForAndEventAttributesKeepOldStyleHandlersFromRunning)
    {
        Load("<script>var ran = []</script>"
             "<script for=\"window\" event=\"bar\">ran.push('bar')</script>"
             "<script for=\"button\" event=\"onload\">ran.push('button')</script>"
             "<script for=\" WINDOW \" event=\"onLoad() \">ran.push('onload()')</script>"
             "<script for=\"window\" event=\"onload\">ran.push('onload')</script>"
             "<script for=\"button\">ran.push('for alone')</script>"
             "<script event=\"onclick\">ran.push('event alone')</script>"
             "<script type=\"module\" for=\"x\" event=\"y\">ran.push('module')</script>");
        EXPECT_EQ(Run("ran.join()"), "onload(),onload,for alone,event alone,module");
    }

    // An external script's address resolves against the document's base element.
    TEST_F(ScriptElementTest, ExternalScriptsResolveAgainstTheBaseElement)
    {
        page->SetURL(core::StringView("http://example.test/alpha/page.html"));
        Load("<base href=\"../beta/\"><script src=\"test.js\"></script>");
        EXPECT_TRUE(Logged("http://example.test/beta/test.js"));
        EXPECT_FALSE(Logged("http://example.test/alpha/test.js"));
    }
}
}
