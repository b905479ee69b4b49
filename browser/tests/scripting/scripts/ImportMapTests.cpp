// Import maps: the parser's errors and warnings, merging a later map into the one in force,
// resolution of module specifiers through the map, and "importmap" script elements in a page.

#include "browser/scripting/scripts/ImportMaps.h"
#include "browser/tests/scripting/support/BindingFixture.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace import_map_tests
{
using browser::scripting::ImportMap;
using scripting_tests::BindingFixture;

namespace
{
    // Exercises import maps at two levels: most tests call the parse, merge and resolve functions
    // directly, while the last two load whole pages and turn the event loop until their scripts
    // have finished. In the direct tests one map and one array of warnings are shared by the
    // helpers: Add parses and merges into the map, Resolve looks specifiers up in it, and Warnings
    // empties the array. The order of calls matters, because a specifier that has been resolved
    // can make a later Add drop rules that would have changed its result.
    std::string Str(const core::String& text) { return std::string(text.Data(), text.Length()); }

    class ImportMapTest : public BindingFixture
    {
    protected:
        // Parses the text against the base; the thrown error's description, or "" when none.
        std::string Parse(const char* text, ImportMap& out, const char* base = "https://example.com/app/page.html")
        {
            // Entered before the try block, so the window's realm is still the current one when
            // the catch block describes the thrown error.
            javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
            try
            {
                // Warnings go to the shared array, where the ones from a following merge join
                // them.
                browser::scripting::ParseImportMap(Runtime(), core::StringView(text), core::StringView(base), out,
                                                   warnings);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                return Str(javascript::DescribeValue(Runtime(), thrown.GetValue()));
            }
            // Success is the empty string, which is what Add compares against.
            return std::string();
        }

        // Parses (which must succeed) and merges into the map in force.
        void Add(const char* text, const char* base = "https://example.com/app/page.html")
        {
            ImportMap parsed;
            // A failed ASSERT returns from Add alone, not from the test that called it, so the
            // test would go on with the map unchanged.
            ASSERT_EQ(Parse(text, parsed, base), "");
            // The cast hands the parsed map over as an rvalue, so it must not be read after this
            // call.
            browser::scripting::MergeImportMap(map, static_cast<ImportMap&&>(parsed), warnings);
        }

        // The resolved URL, or "error: " and the reason.
        std::string Resolve(const char* specifier, const char* base = "https://example.com/app/page.html")
        {
            core::String result;
            core::String message;
            // The call is more than a lookup: the specifier and its base count as resolved from
            // here on, and a later merge respects that. On failure only the message is used, on
            // success only the result.
            if (!browser::scripting::ResolveModuleSpecifier(map, core::StringView(base), core::StringView(specifier),
                                                            result, message))
                return "error: " + Str(message);
            return Str(result);
        }

        // Reading the warnings also clears them, so each check sees just those added since the
        // last call. A bare call throws away what earlier steps left.
        std::vector<std::string> Warnings()
        {
            std::vector<std::string> out;
            for (const core::String& warning : warnings)
                out.push_back(Str(warning));
            warnings.Clear();
            return out;
        }

        // Empty at the start of each test, since gtest builds a new fixture object for every one.
        ImportMap map;
        core::Array<core::String> warnings;
    };

    TEST_F(ImportMapTest, StructuralErrorsThrowTypeErrorsAndBadJsonASyntaxError)
    {
        // The case with both a bad "imports" and a bad "scopes" expects the error about "imports",
        // so that member has to be checked first.
        const struct
        {
            const char* text;
            const char* error;
        } cases[] = {
            {"[]", "TypeError: An import map must be a JSON object"},
            {"\"x\"", "TypeError: An import map must be a JSON object"},
            {"null", "TypeError: An import map must be a JSON object"},
            {"{\"imports\": null}", "TypeError: The \"imports\" of an import map must be a JSON object"},
            {"{\"imports\": []}", "TypeError: The \"imports\" of an import map must be a JSON object"},
            {"{\"imports\": [], \"scopes\": 1}", "TypeError: The \"imports\" of an import map must be a JSON object"},
            {"{\"scopes\": {\"/s/\": 1}}",
             "TypeError: The value of the scope \"/s/\" of an import map must be a JSON object"},
            {"{\"integrity\": \"x\"}", "TypeError: The \"integrity\" of an import map must be a JSON object"},
        };
        for (const auto& test : cases)
        {
            ImportMap parsed;
            const std::string error = Parse(test.text, parsed);
            // A description can go on after its first line, and only that line is compared.
            // Without a newline, find gives npos and substr keeps the whole text.
            EXPECT_EQ(error.substr(0, error.find('\n')), test.error) << test.text;
        }
        ImportMap parsed;
        // rfind with position 0 tests for a prefix: it gives 0 when the text starts with the word
        // and npos otherwise, so the wording of the JSON error stays free.
        EXPECT_EQ(Parse("{", parsed).rfind("SyntaxError", 0), 0u);
        EXPECT_EQ(Parse("", parsed).rfind("SyntaxError", 0), 0u);
    }

    TEST_F(ImportMapTest, BadEntriesAreBlockedOrSkippedWithOneWarningEach)
    {
        Add("{\"imports\": {\"\": \"/a.js\", \"five\": 5, \"app/\": \"/lib/app\", \"nourl\": \"bare\"},"
            " \"scopes\": {\"https://[/\": {}}, \"integrity\": {\"bare\": \"sha256-x\", \"/i.js\": 1}, \"foo\": 1}");
        EXPECT_EQ(Warnings(), (std::vector<std::string>{
                                  "Ignored an empty specifier key of an import map",
                                  "Blocked \"five\" in an import map: its address is not a string",
                                  "Blocked \"app/\" in an import map: its address \"/lib/app\" does not end with / as the key does",
                                  "Blocked \"nourl\" in an import map: its address \"bare\" is not a URL",
                                  "Ignored the scope \"https://[/\" of an import map: it is not a URL",
                                  "Ignored the integrity of \"bare\" in an import map: it is not a URL",
                                  "Ignored the integrity of \"/i.js\" in an import map: it is not a string",
                                  "An import map has \"foo\", which is none of imports, scopes and integrity",
                              }));
        // A blocked entry stays in the map as a rule without an address, so its specifier fails
        // here with a message of its own instead of being treated as unmapped.
        EXPECT_EQ(Resolve("five"), "error: the import map blocks \"five\"");
        // The blocked key "app/" also covers what lies below it, and the message names the key
        // rather than the specifier.
        EXPECT_EQ(Resolve("app/x.js"), "error: the import map blocks \"app/\"");
        // The three are "five", "app/" and "nourl"; the empty key leaves no rule.
        EXPECT_EQ(map.imports.rules.Count(), 3u);
    }

    TEST_F(ImportMapTest, ResolutionTakesTheLongestKeyAndKeepsBelowTheAddress)
    {
        Add("{\"imports\": {\"app/\": \"/lib/app/\", \"app/lib/\": \"/vendor/\", \"x\": \"./x.js\","
            " \"https://cdn.test/\": \"/mirror/\"},"
            " \"scopes\": {\"/app/\": {\"x\": \"/scoped-x.js\"}}}");
        // Both "app/" and "app/lib/" are prefixes of the specifier. The longer one wins, and the
        // remaining "y.js" is put after /vendor/.
        EXPECT_EQ(Resolve("app/lib/y.js"), "https://example.com/vendor/y.js");
        EXPECT_EQ(Resolve("app/y.js"), "https://example.com/lib/app/y.js");
        // The importer /app/page.html lies under the scope /app/, whose rule for "x" goes before
        // the top-level one.
        EXPECT_EQ(Resolve("x"), "https://example.com/scoped-x.js");
        // This importer is outside the scope, so the top-level rule applies. Its address "./x.js"
        // was resolved against the map's base when parsed, giving /app/x.js and not /x.js.
        EXPECT_EQ(Resolve("x", "https://example.com/other.html"), "https://example.com/app/x.js");
        // Specifiers that are URLs go through the map too, here by a prefix key.
        EXPECT_EQ(Resolve("https://cdn.test/m.js"), "https://example.com/mirror/m.js");
        EXPECT_EQ(Resolve("./m.js"), "https://example.com/app/m.js");
        // From /lib/app/ the two "../" steps lead to /x.js, which is outside the mapped address,
        // so the result is refused even though it is a valid URL.
        EXPECT_EQ(Resolve("app/../../x.js"),
                  "error: \"app/../../x.js\" goes back above \"https://example.com/lib/app/\", which the import map "
                  "maps \"app/\" to");
        EXPECT_EQ(Resolve("lodash"),
                  "error: it is a bare specifier, which no import map maps to a URL; a module is imported by a URL, "
                  "or a path that starts with /, ./ or ../");
    }

    TEST_F(ImportMapTest, ALaterMapNeverReplacesARuleOrChangesAnEarlierResolution)
    {
        Add("{\"imports\": {\"m\": \"/m1.js\", \"app/\": \"/lib/app/\"}, \"scopes\": {\"/s/\": {\"p\": \"/p1.js\"}},"
            " \"integrity\": {\"/m1.js\": \"sha384-one\"}}");
        // This resolution is part of the setup: it is what makes the next map's "ap", "app/" and
        // "app/x.js" rules come too late.
        EXPECT_EQ(Resolve("app/x.js"), "https://example.com/lib/app/x.js");
        Warnings();
        Add("{\"imports\": {\"m\": \"/m2.js\", \"app/x.js\": \"/y.js\", \"app/\": \"/z/\", \"ap\": \"/ap.js\", \"b\": \"/b.js\"},"
            " \"scopes\": {\"/s/\": {\"p\": \"/p2.js\", \"q\": \"/q.js\"}},"
            " \"integrity\": {\"/m1.js\": \"sha384-two\"}}");
        // The scopes report first, then the integrity, then the top-level imports by ascending key
        // instead of as written. "app/" has an earlier rule as well, but the resolved specifier is
        // the reason given. "ap" is dropped without ending in a slash, because "app/x.js" starts
        // with it.
        EXPECT_EQ(Warnings(), (std::vector<std::string>{
                                  "Ignored the rule for \"p\" of an import map: one before it has one",
                                  "Ignored the integrity of \"https://example.com/m1.js\" in an import map: one before it has it",
                                  "Ignored the rule for \"ap\" of an import map: \"app/x.js\" has been resolved already",
                                  "Ignored the rule for \"app/\" of an import map: \"app/x.js\" has been resolved already",
                                  "Ignored the rule for \"app/x.js\" of an import map: \"app/x.js\" has been resolved already",
                                  "Ignored the rule for \"m\" of an import map: one before it has one",
                              }));
        EXPECT_EQ(Resolve("m"), "https://example.com/m1.js");
        EXPECT_EQ(Resolve("app/x.js"), "https://example.com/lib/app/x.js");
        EXPECT_EQ(Resolve("b"), "https://example.com/b.js");
        // The scope /s/ was there already; the new rule "q" joins it while "p" keeps its first
        // address.
        EXPECT_EQ(Resolve("q", "https://example.com/s/page.html"), "https://example.com/q.js");
        EXPECT_EQ(Resolve("p", "https://example.com/s/page.html"), "https://example.com/p1.js");
        // Integrity is stored under the absolute URL, not under "/m1.js" as the map wrote it. The
        // ASSERT guards the dereference below.
        ASSERT_NE(map.integrity.Find(core::StringView("https://example.com/m1.js")), nullptr);
        EXPECT_EQ(Str(*map.integrity.Find(core::StringView("https://example.com/m1.js"))), "sha384-one");
    }

    TEST_F(ImportMapTest, AScopedRuleIsDroppedOnlyWhereTheScopeCoversTheResolution)
    {
        // No map has been added yet, so this resolves as a plain URL, and it counts as resolved
        // from a page under /s/.
        EXPECT_EQ(Resolve("/m.js", "https://example.com/s/page.html"), "https://example.com/m.js");
        Warnings();
        Add("{\"scopes\": {\"/s/\": {\"/m.js\": \"/n.js\", \"/m\": \"/n\"}, \"/t/\": {\"/m.js\": \"/n.js\"}}}");
        // One warning for three rules. The same key under /t/ stays, as nothing was resolved from
        // there, and "/m" stays although the resolved URL starts with it.
        EXPECT_EQ(Warnings(), (std::vector<std::string>{
                                  "Ignored the rule for \"https://example.com/m.js\" of the scope "
                                  "\"https://example.com/s/\" of an import map: \"https://example.com/m.js\" has "
                                  "been resolved already",
                              }));
        EXPECT_EQ(Resolve("/m.js", "https://example.com/t/page.html"), "https://example.com/n.js");
        EXPECT_EQ(Resolve("/m", "https://example.com/s/page.html"), "https://example.com/n");
    }

    TEST_F(ImportMapTest, WithoutABaseURLLikeKeysStayAsWrittenAndURLLikeAddressesAreBlocked)
    {
        // The base does not parse, so "./a.js" cannot become an absolute key, while its absolute
        // address still works. The relative address of "b" has nothing to resolve against.
        Add("{\"imports\": {\"./a.js\": \"https://example.com/a.js\", \"b\": \"./b.js\"}}", "not a url");
        EXPECT_EQ(Warnings(), (std::vector<std::string>{
                                  "Blocked \"b\" in an import map: its address \"./b.js\" is not a URL",
                              }));
        // The blocked "b" counts as a rule here too.
        ASSERT_EQ(map.imports.rules.Count(), 2u);
        // "b" was written second but stands first, which fits a descending key order. Such an
        // order puts a longer key such as "app/lib/" ahead of its prefix "app/", so the first
        // match is the longest.
        EXPECT_EQ(Str(map.imports.rules[0].key), "b");
        EXPECT_EQ(Str(map.imports.rules[1].key), "./a.js");
    }

    TEST_F(ImportMapTest, PageImportMapsMapModuleImportsAndReportTheirFaults)
    {
        // Specifiers resolve against the page's URL.
        page->url = core::String("https://example.com/app/page.html");
        // The first map is usable despite its unknown member, the second is not an object, and the
        // third has a src, which gets it an error event. The events array has to be declared
        // before that third element.
        page->LoadHTML(core::StringView(
            "<script type=\"importmap\">{\"imports\": {\"five\": \"data:text/javascript,export default 5\"},"
            " \"extra\": 1}</script>"
            "<script type=\"importmap\">[]</script>"
            "<script>var events = [];</script>"
            "<script type=\"importmap\" src=\"map.json\" onerror=\"events.push('error')\"></script>"
            "<script type=\"module\">import five from 'five'; window.got = five;"
            "window.resolved = import.meta.resolve('five');"
            "import('nothing').catch((e) => { window.refused = e.name + ': ' + e.message; });</script>"));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        // Goes on while either result is missing. The limit of 20 turns lets a result that never
        // comes fail the checks below instead of hanging the test.
        for (int turn = 0; turn < 20 && (Run("typeof refused") == "undefined" || Run("events.length") == "0"); ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("String(got)"), "5");
        EXPECT_EQ(Run("resolved"), "data:text/javascript,export default 5");
        EXPECT_EQ(Run("refused"),
                  "TypeError: Cannot resolve module 'nothing': it is a bare specifier, which no import map maps to a "
                  "URL; a module is imported by a URL, or a path that starts with /, ./ or ../");
        // A single event: the "[]" map is reported as an uncaught error on the window, checked
        // further down, and adds nothing here.
        EXPECT_EQ(Run("events.join()"), "error");
        bool warned = false;
        for (const browser::scripting::ConsoleMessage& message : engine.ConsoleMessages())
            warned = warned || (message.kind == browser::scripting::ConsoleMessageKind::Warning &&
                                Str(message.text) ==
                                    "An import map has \"extra\", which is none of imports, scopes and integrity");
        EXPECT_TRUE(warned);
        const std::vector<std::string> errors = Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], "Uncaught TypeError: An import map must be a JSON object");
    }

    // Integrity metadata of script elements and of the import map: a body that does not match fails
    // the script as a network error (its "error" event, nothing runs).
    TEST_F(ImportMapTest, ScriptsAndImportedModulesRunOnlyWhenTheirIntegrityMatches)
    {
        page->url = core::String("https://example.com/app/page.html");
        // Each pair shares one digest, which matches the first body; the second differs by a
        // single character and so must fail. The map's "integrity" is keyed by the addresses the
        // modules are fetched from, not by "good" and "bad".
        page->LoadHTML(core::StringView(
            "<script>var ran = []; var events = [];</script>"
            "<script src=\"data:text/javascript,ran.push(1)\" integrity=\"sha256-PNZv+zb/vPVw+gGMPno3o0o9lxfMPBeDr6I4uEQMnAg=\""
            " onload=\"events.push('load 1')\"></script>"
            "<script src=\"data:text/javascript,ran.push(2)\" integrity=\"sha256-PNZv+zb/vPVw+gGMPno3o0o9lxfMPBeDr6I4uEQMnAg=\""
            " onerror=\"events.push('error 2')\"></script>"
            "<script type=\"importmap\">{\"imports\": {\"good\": \"data:text/javascript,export default 7\","
            " \"bad\": \"data:text/javascript,export default 8\"}, \"integrity\": {"
            " \"data:text/javascript,export default 7\": \"sha256-uFgFOKLMOGsnKkfI+KRNob5MV8Th9RdsuSqH18dIGC4=\","
            " \"data:text/javascript,export default 8\": \"sha256-uFgFOKLMOGsnKkfI+KRNob5MV8Th9RdsuSqH18dIGC4=\"}}</script>"
            "<script type=\"module\">import('good').then((m) => ran.push(m.default));"
            "import('bad').then(() => ran.push('bad'), () => { window.done = true; });</script>"));
        window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        // Only the rejection of import('bad') sets "done", so if that module were let through, the
        // loop would use up its turns and "bad" would show in the list.
        for (int turn = 0; turn < 20 && Run("typeof done") == "undefined"; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("ran.join()"), "1,7");
        EXPECT_EQ(Run("events.join()"), "load 1,error 2");
    }
}
}
