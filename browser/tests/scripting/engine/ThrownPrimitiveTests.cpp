// Error reports: the error event's message, and thrown values that are not objects (a string, a
// number), which have no stack, so the report finds where script threw it through the runtime.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace thrown_primitive_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using ThrownPrimitiveTest = BindingFixture;

    TEST_F(ThrownPrimitiveTest, TheErrorEventNamesTheScriptAndLineThatThrewIt)
    {
        page->LoadHTML(core::StringView(
            "<script>var got = []; addEventListener('error', (e) => got.push(e.filename.slice(0, 22) + ' ' +"
            " e.lineno + ':' + e.colno + ' ' + e.error));</script>"
            "<script src=\"data:text/javascript,var a = 1;%0A  throw 'text';\"></script>"
            "<script src=\"data:text/javascript,function f() {%0A%0A throw 5; }%0Atry { throw 6; } catch (e) {}%0Af();\">"
            "</script>"
            "<script src=\"data:text/javascript,try { throw 7; } catch (e) {}%0A%0Athrow 7;\"></script>"));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Run("got.join(' | ')"), "data:text/javascript,v 2:3 text | data:text/javascript,f 3:2 5 | "
                                          "data:text/javascript,t 3:1 7");
    }

    // window.onerror and error listeners get "Uncaught " and the error's name and message alone,
    // as error reporters parse it; the stack stays on the error and in the console's line.
    TEST_F(ThrownPrimitiveTest, TheErrorEventsMessageIsTheErrorAloneAndTheConsoleKeepsTheStack)
    {
        struct Case
        {
            const char* thrower;
            const char* message;
        };
        const Case cases[] = {
            {"function f() { throw new Error('text'); } f();", "Uncaught Error: text"},
            {"null.x;", "Uncaught TypeError: Cannot read properties of null (reading 'x')"},
            {"class MyError extends Error { constructor() { super('mine'); this.name = 'MyError'; } }"
             " throw new MyError();",
             "Uncaught MyError: mine"},
            {"throw new Error('');", "Uncaught Error"},
            {"document.createElement('');", "Uncaught InvalidCharacterError: '' is not a valid name for an element"},
            {"throw 'plain';", "Uncaught plain"},
            {"var e = new Error('moved'); e.stack = 'something else'; throw e;", "Uncaught Error: moved"},
        };
        for (const Case& c : cases)
        {
            const uint64_t before = engine.ConsoleMessages().Count();
            const std::string markup =
                std::string("<script>var got = []; window.onerror = (message) => { got.push(message); };"
                            " addEventListener('error', (e) => got.push(e.message,"
                            " e.error instanceof Error ? e.error.stack : String(e.error)));</script><script>") +
                c.thrower + "</script>";
            Load(markup.c_str());
            const std::string message = c.message;
            EXPECT_EQ(Run("got[0]"), message) << c.thrower;
            EXPECT_EQ(Run("got[1]"), message) << c.thrower;
            // The console's line is the error's stack.
            const std::string stack = "Uncaught " + Run("got[2]");
            ASSERT_EQ(engine.ConsoleMessages().Count(), before + 1) << c.thrower;
            const core::String& line = engine.ConsoleMessages()[before].text;
            EXPECT_EQ(std::string(line.Data(), line.Length()), stack) << c.thrower;
        }
    }

    // An error in eval or Function constructor code is placed on that code's own line, under the
    // document's address, as a reference browser run headless places it; the frame that called it
    // keeps its document line.
    TEST_F(ThrownPrimitiveTest, ErrorsInEvalAndFunctionCodeAreOnTheirOwnLines)
    {
        page->ResetForNewDocument();
        page->SetURL("http://a.test/doc.html");
        // The second script's lines 10 to 12 of the document call eval and Function.
        page->LoadHTML(core::StringView(
            "<!DOCTYPE html>\n<html><body>\n<pre id=out></pre>\n<script>\nvar got = [];\n"
            "window.onerror = function (message, source, line, column, error) {\n"
            "  got.push([source, line, error.stack.split('\\n')[2].trim()].join(' ')); return true; };\n</script>\n"
            "<script>\nsetTimeout(function () { eval(\"1;\\n\\nthrow new Error('in eval');\"); }, 0);\n"
            "setTimeout(function () { new Function(\"a\", \"\\n\\nthrow new Error('in function');\")(); }, 0);\n"
            "setTimeout(function () { eval(\"\\n  null.x\"); }, 0);\n</script>\n</body></html>"));
        window = engine.FindWindowOfPage(page.Get());
        for (int i = 0; i < 20; ++i)
            engine.RunDueTasks();
        EXPECT_EQ(Run("got.join('|')"), "http://a.test/doc.html 3 at <anonymous> (http://a.test/doc.html:10:26)|"
                                        "http://a.test/doc.html 5 at <anonymous> (http://a.test/doc.html:11:26)|"
                                        "http://a.test/doc.html 2 at <anonymous> (http://a.test/doc.html:12:26)");
    }
}
}
