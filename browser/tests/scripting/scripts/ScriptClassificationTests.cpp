// The small questions the script machinery asks: an element's script kind, whether a response may
// run as JavaScript, a URL text's origin, a parse error of a named source, and the importScripts
// scan of a worker's source (hostile text included).

#include "browser/dom/Element.h"
#include "browser/net/DataURL.h"
#include "browser/net/ResourceLoader.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace script_classification_tests
{
using browser::scripting::ScriptEngine;
using scripting_tests::BindingFixture;

namespace
{
    using Kind = ScriptEngine::ScriptKind;

    // A null type leaves the attribute off altogether, which is a different input from an empty
    // one, though both give a classic script.
    Kind KindOfType(const char* type)
    {
        browser::dom::Element element(core::StringView("script"), browser::dom::HTMLNamespace);
        if (type != nullptr)
            element.SetAttribute(core::StringView("type"), core::StringView(type));
        return ScriptEngine::ScriptKindOf(element);
    }

    // The value must match a known name as a whole, in any letter case. Parameters are not cut
    // off, so "text/javascript; charset=utf-8" is Other, and the versioned names include 1.5 but
    // not 1.6.
    TEST(ScriptKindTest, TypeAttributeChoosesTheKind)
    {
        // Space, tab, carriage return, line feed and vertical tab count as blank, and a value of
        // nothing else is classic. A form feed is not trimmed, so it spoils "module" on either
        // side.
        const struct
        {
            const char* type;
            Kind kind;
        } cases[] = {
            {nullptr, Kind::Classic},
            {"", Kind::Classic},
            {" \t\r\n\v", Kind::Classic},
            {"  Module  ", Kind::Module},
            {"module", Kind::Module},
            {"IMPORTMAP", Kind::ImportMap},
            {"text/JavaScript", Kind::Classic},
            {"application/x-javascript", Kind::Classic},
            {"text/livescript", Kind::Classic},
            {"text/javascript1.5", Kind::Classic},
            {"text/javascript1.6", Kind::Other},
            {"text/plain", Kind::Other},
            {"text/javascript; charset=utf-8", Kind::Other},
            {"\fmodule", Kind::Other},
            {"module\f", Kind::Other},
            {"a-very-long-type-value-that-names-nothing-known-at-all", Kind::Other},
        };
        for (const auto& c : cases)
            EXPECT_EQ(KindOfType(c.type), c.kind) << (c.type != nullptr ? c.type : "(no type)");
    }

    // The type is checked for http and https URLs, with the scheme in any letter case; blob: and
    // file: responses pass even as text/plain. A missing Content-Type, or one like ";;;" that
    // names no type, does not block the script.
    TEST(ScriptResponseTest, OnlyJavaScriptTypesRunFromTheNetwork)
    {
        const struct
        {
            const char* url;
            const char* contentType;  // null: no header
            bool accepted;
        } cases[] = {
            {"https://a.test/w.js", "text/plain", false},
            {"https://a.test/w.js", "text/javascript", true},
            {"http://a.test/w.js", "Application/JavaScript; charset=utf-8", true},
            {"http://a.test/w.js", nullptr, true},
            {"http://a.test/w.js", ";;;", true},
            {"blob:https://a.test/1", "text/plain", true},
            {"file:///c:/w.js", "text/plain", true},
            {"HTTPS://a.test/w.js", "image/png", false},
        };
        for (const auto& c : cases)
        {
            browser::ResourceResponse response;
            response.url = core::String(c.url);
            // A decoy that comes first: its value is a JavaScript type under another header name,
            // so a lookup that ignored names would accept the text/plain case.
            response.headers.PushBack(core::StringPair{core::String("X-Other"), core::String("text/javascript")});
            // Null adds no header, which keeps "no type sent" apart from ";;;", a header that is
            // there but useless.
            if (c.contentType != nullptr)
                response.headers.PushBack(core::StringPair{core::String("Content-Type"), core::String(c.contentType)});
            EXPECT_EQ(ScriptEngine::IsJavaScriptResponse(response), c.accepted)
                << c.url << " " << (c.contentType != nullptr ? c.contentType : "(none)");
        }
    }

    // An origin keeps scheme, host and a port that is not the scheme's default: 443 disappears
    // from the https URL while 8080 stays on the http one. Texts without such an origin, the empty
    // one included, give the word "null" and not an empty string.
    TEST(ScriptOriginTest, OriginsOfURLTexts)
    {
        const struct
        {
            const char* text;
            const char* origin;
        } cases[] = {
            {"https://a.test:443/x?y#z", "https://a.test"},
            {"http://a.test:8080/", "http://a.test:8080"},
            {"about:blank", "null"},
            {"not a url", "null"},
            {"", "null"},
        };
        for (const auto& c : cases)
        {
            const core::String origin = ScriptEngine::OriginOfURLText(core::StringView(c.text));
            EXPECT_EQ(std::string(origin.Data(), origin.Length()), c.origin) << c.text;
        }
    }

    std::vector<std::string> ImportScriptsOf(const char* source, const char* base = "https://w.test/dir/worker.js")
    {
        core::Array<core::String> urls;
        ScriptEngine::FindImportScriptsURLs(core::StringView(source), core::StringView(base), urls);
        std::vector<std::string> out;
        for (const core::String& url : urls)
            out.emplace_back(url.Data(), url.Length());
        return out;
    }

    TEST(ImportScriptsScanTest, FindsLiteralCalls)
    {
        using List = std::vector<std::string>;
        // Blanks and line breaks may stand around the comma, and both quote styles count.
        EXPECT_EQ(ImportScriptsOf("importScripts('a.js' ,\n \"b.js\");"),
                  (List{"https://w.test/dir/a.js", "https://w.test/dir/b.js"}));
        // The first argument that is not a string literal ends the call: a.js before it is kept,
        // c.js after it is not looked at.
        EXPECT_EQ(ImportScriptsOf("importScripts('a.js', name, 'c.js');"), (List{"https://w.test/dir/a.js"}));
        // A member call counts too, blanks may surround the parenthesis, and the fragment stays in
        // the URL.
        EXPECT_EQ(ImportScriptsOf("self.importScripts ( 'x.js#f' )"), (List{"https://w.test/dir/x.js#f"}));
        // A letter or "$" right before the name makes it part of a longer identifier, so neither
        // is a call.
        EXPECT_EQ(ImportScriptsOf("myimportScripts('a.js'); $importScripts('b.js')"), List{});
        // The repeated a.js is listed once. The ftp: and data: URLs are left out but do not end
        // the call, so b.js after them is still found.
        EXPECT_EQ(ImportScriptsOf("importScripts('a.js'); importScripts('a.js', 'ftp://x/y', 'data:,1', 'b.js')"),
                  (List{"https://w.test/dir/a.js", "https://w.test/dir/b.js"}));
        // Without a usable base only absolute strings qualify.
        EXPECT_EQ(ImportScriptsOf("importScripts('a.js', 'http://h.test/b.js')", "not a base"),
                  (List{"http://h.test/b.js"}));
        // Twelve bytes or less give nothing.
        EXPECT_EQ(ImportScriptsOf("importScripts"), List{});
    }

    // A backslash or a raw line break inside a literal gives up the whole call, so b.js is lost
    // too. A literal that was closed counts even if the call never is, as with
    // "importScripts('a.js'".
    TEST(ImportScriptsScanTest, HostileTextEndsCallsSafely)
    {
        using List = std::vector<std::string>;
        // A vertical tab is not accepted between name and parenthesis. In the doubled name, the
        // first has no parenthesis after it and the second follows a letter. In the last case the
        // bytes of a non-ASCII letter count as part of an identifier, so the first call is
        // refused, yet the scan goes on and finds b.js.
        const struct
        {
            const char* source;
            List urls;
        } cases[] = {
            {"importScripts('a\\'.js', 'b.js')", List{}},
            {"importScripts('a\n.js', 'b.js')", List{}},
            {"importScripts('unterminated.js", List{}},
            {"importScripts(", List{}},
            {"importScripts('a.js'", List{"https://w.test/dir/a.js"}},
            {"importScripts\v('a.js')", List{}},
            {"importScriptsimportScripts('a.js')", List{}},
            {"\xC3\xA9importScripts('a.js') importScripts('b.js')", List{"https://w.test/dir/b.js"}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ImportScriptsOf(c.source), c.urls) << c.source;

        // At most eight URLs, however many calls there are; a long hostile text is scanned in one pass.
        std::string many;
        // The names s0 to s19 all differ, so it is the limit that cuts the list to eight and not
        // the removal of duplicates.
        for (int i = 0; i < 20; ++i)
            many += "importScripts('s" + std::to_string(i) + ".js');";
        EXPECT_EQ(ImportScriptsOf(many.c_str()).size(), 8u);
        std::string hostile(200000, '(');
        // Writes the 14 characters of the opening over 14 parentheses every 20 bytes, so the
        // length stays 200000 and there are 10000 openings. A parenthesis precedes every one but
        // the first, so they count as calls, but no literal follows and nothing is found.
        for (size_t i = 0; i < hostile.size(); i += 20)
            hostile.replace(i, 14, "importScripts(");
        EXPECT_TRUE(ImportScriptsOf(hostile.c_str()).empty());
    }

    using SyntaxErrorTest = BindingFixture;

    // The value must have the name SyntaxError, a message with the source's URL and a position
    // after "(", and no call frame in its stack, since a frame means that running code made the
    // error.
    TEST_F(SyntaxErrorTest, TellsAParseErrorOfTheSourceFromOtherErrors)
    {
        // A stack that is missing or not a string, such as 5, does not speak against a parse
        // error, and a plain object with the right name and message passes. A getter that throws,
        // or a bare string, gives false instead of an exception.
        const struct
        {
            // An expression whose value is tested; it is evaluated and returned, not really
            // thrown.
            const char* thrown;
            bool parseError;
        } cases[] = {
            // Made by a script, so with the script's call frame.
            {"new SyntaxError('Unexpected token (https://w.test/w.js:3:4)')", false},
            {"Object.assign(new SyntaxError('x (https://w.test/other.js:3:4)'), {stack: ''})", false},
            {"new TypeError('(https://w.test/w.js:3:4)')", false},
            {"Object.assign(new SyntaxError('x (https://w.test/w.js:1:1)'), {stack: 'SyntaxError: x\\n    at f (w.js:1:1)'})",
             false},
            {"Object.assign(new SyntaxError('x (https://w.test/w.js:1:1)'), {stack: 5})", true},
            {"({name: 'SyntaxError', message: '(https://w.test/w.js:1'})", true},
            {"({get name() { throw 1; }})", false},
            {"'SyntaxError'", false},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ScriptEngine::IsSyntaxErrorOfSource(Evaluate(c.thrown), core::StringView("https://w.test/w.js")),
                      c.parseError)
                << c.thrown;

        // The runtime's own parse error of the named source, and of another source.
        javascript::Completion completion;
        engine.EvaluateInWindow(completion, *window, core::StringView("var x = ;"), core::StringView("https://w.test/w.js"));
        // The value below is the error only if the evaluation threw, so the test stops here
        // otherwise.
        ASSERT_TRUE(completion.threw);
        EXPECT_TRUE(ScriptEngine::IsSyntaxErrorOfSource(completion.value, core::StringView("https://w.test/w.js")));
        // The same error asked about under another file name: the name alone decides.
        EXPECT_FALSE(ScriptEngine::IsSyntaxErrorOfSource(completion.value, core::StringView("https://w.test/v.js")));
    }
}

namespace
{
    // The type from the URL becomes the one header, without the ";base64" mark, and the body is
    // the decoded text: MSsx gives the three bytes 1+1.
    TEST(DataURLResponseTest, DataURLsAnswerInMemory)
    {
        browser::ResourceResponse response;
        ASSERT_TRUE(browser::scripting::MakeDataURLResponse(core::StringView("data:text/javascript;base64,MSsx"), response));
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(std::string(response.statusText.Data(), response.statusText.Length()), "OK");
        // Must hold before headers[0] is read.
        ASSERT_EQ(response.headers.Count(), 1u);
        EXPECT_EQ(std::string(response.headers[0].first.Data(), response.headers[0].first.Length()), "Content-Type");
        EXPECT_EQ(std::string(response.headers[0].second.Data(), response.headers[0].second.Length()), "text/javascript");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.body.Data()), response.body.Count()), "1+1");
        EXPECT_TRUE(ScriptEngine::IsJavaScriptResponse(response));

        // A malformed one leaves the response as it was.
        EXPECT_FALSE(browser::scripting::MakeDataURLResponse(core::StringView("data:;base64,%%%"), response));
        EXPECT_FALSE(browser::scripting::MakeDataURLResponse(core::StringView("data:no comma"), response));
        EXPECT_FALSE(browser::scripting::MakeDataURLResponse(core::StringView("https://a.test/"), response));
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.body.Count(), 3u);
    }
}
}
