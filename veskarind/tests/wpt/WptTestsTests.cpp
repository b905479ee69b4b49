// Which files are tests, the META lines of script tests and the wrapper pages made of them,
// over small sources and the fixture folder data/wpt/root.

#include "veskarind/wpt/WptTests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wpt_tests_tests
{
using namespace veskarind::wpt;

namespace
{
    using Strings = std::vector<std::string>;

    TEST(WptScriptMetadata, MetaLinesUntilTheFirstOtherLine)
    {
        // The byte order mark before the first line is skipped, and the blank and carriage return
        // after the title are trimmed. The third line lacks the space after the slashes, so it is
        // not a META line and its script is not taken.
        const ScriptMetadata metadata = ParseScriptMetadata(
            "\xEF\xBB\xBF// META: title=Some title \r\n"
            "// META: script=/common/a.js\n"
            "//META: script=not/a/meta/line.js\n");
        EXPECT_EQ(metadata.title, "Some title");
        EXPECT_EQ(metadata.scripts, Strings{"/common/a.js"});

        const ScriptMetadata all = ParseScriptMetadata(
            "// META: timeout=long\n"
            "// META: script=a.js\n"
            "// META: variant=?one\n"
            "// META: variant=#two\n"
            "// META: variant=three\n"
            "// META: script=b.js\n"
            "// META: nonsense\n"
            "// META: unknown=kept quiet\n"
            "\n"
            "// META: script=after-the-blank-line.js\n");
        // A variant must begin with ? or #, so "three" is dropped, yet reading goes on and b.js is
        // still found. A line without '=' and an unknown key add nothing and raise no error. The
        // blank line ends the block, which is why the last script is missing.
        EXPECT_TRUE(all.longTimeout);
        EXPECT_EQ(all.scripts, (Strings{"a.js", "b.js"}));
        EXPECT_EQ(all.variants, (Strings{"?one", "#two"}));
        // This flag tells a missing global line from an empty one, which the list of scopes cannot
        // do as it is empty in both cases.
        EXPECT_FALSE(all.hasGlobalLine);
        EXPECT_FALSE(ParseScriptMetadata("// META: timeout=normal\n").longTimeout);
        EXPECT_TRUE(ParseScriptMetadata("").scripts.empty());
    }

    TEST(WptScriptMetadata, GlobalScopesDecideWhetherTheWindowRunsTheTest)
    {
        struct Case
        {
            const char* source;
            Strings globals;
            bool anyInWindow;
        };
        // "worker" stands for three worker scopes and "default" for window and dedicatedworker; a
        // leading ! takes a scope out again. Several global lines add up, and repeats and empty
        // entries are dropped. The first row and "global=" both give no scopes, but only the test
        // without the line runs in the window.
        const Case cases[] = {
            {"test();", {}, true},
            {"// META: global=window,worker\n", {"window", "dedicatedworker", "sharedworker", "serviceworker"}, true},
            {"// META: global=default\n", {"window", "dedicatedworker"}, true},
            {"// META: global=default,!window\n", {"dedicatedworker"}, false},
            {"// META: global=dedicatedworker, sharedworker\n", {"dedicatedworker", "sharedworker"}, false},
            {"// META: global=window,jsshell,shadowrealm\n", {"window", "jsshell", "shadowrealm"}, true},
            {"// META: global=dedicatedworker-module\n// META: global=window\n", {"dedicatedworker-module", "window"}, true},
            {"// META: global=\n", {}, false},
            {"// META: global=window,window,,\n", {"window"}, true},
        };
        for (const Case& c : cases)
        {
            const ScriptMetadata metadata = ParseScriptMetadata(c.source);
            EXPECT_EQ(metadata.globals, c.globals) << c.source;
            EXPECT_EQ(RunsInWindow(metadata, ScriptTestKind::Any), c.anyInWindow) << c.source;
            // A .window.js test always runs in the window.
            EXPECT_TRUE(RunsInWindow(metadata, ScriptTestKind::Window)) << c.source;
        }
    }

    TEST(WptScriptMetadata, WrapperPagesLoadTheHarnessTheReportTheScriptsAndTheTest)
    {
        // The title and the second script hold quotes, ampersands and angle brackets, to show that
        // both element text and attribute values are escaped.
        const ScriptMetadata metadata = ParseScriptMetadata("// META: title=A <b> & \"c\"\n"
                                                            "// META: timeout=long\n"
                                                            "// META: script=/common/a.js\n"
                                                            "// META: script=b.js?x=\"1\"&y=<2>\n");
        const std::string page = WrapperPage(ScriptTestKind::Any, "/dom/t.any.js", metadata);
        // The order matters to the page: self.GLOBAL is set before the harness loads, the report
        // script comes after the harness it works with, and the test runs last, when its helper
        // scripts and the log element are there.
        const char* const inOrder[] = {
            "<!doctype html>\n<meta charset=utf-8>\n",
            "<meta name=\"timeout\" content=\"long\">\n",
            "<title>A &lt;b&gt; &amp; &quot;c&quot;</title>\n",
            "self.GLOBAL = {\n  isWindow: function() { return true; },\n  isWorker: function() { return false; },\n"
            "  isShadowRealm: function() { return false; },\n};",
            "<script src=\"/resources/testharness.js\"></script>\n",
            "<script src=\"/resources/testharnessreport.js\"></script>\n",
            "<script src=\"/common/a.js\"></script>\n",
            "<script src=\"b.js?x=&quot;1&quot;&amp;y=&lt;2&gt;\"></script>\n",
            "<div id=log></div>\n<script src=\"/dom/t.any.js\"></script>\n",
        };
        size_t at = 0;
        for (const char* piece : inOrder)
        {
            const size_t found = page.find(piece, at);
            // This must be an assertion that stops the test: npos + 1 wraps to 0, and the next
            // search would start again from the top and lose the order.
            ASSERT_NE(found, std::string::npos) << piece << "\n---\n" << page;
            // Moving one character past the match is enough to check that the pieces begin in this
            // order.
            at = found + 1;
        }

        // With no metadata the whole page can be compared, which also shows that the title,
        // timeout and GLOBAL parts are left out and not written empty.
        const std::string window = WrapperPage(ScriptTestKind::Window, "/dom/w.window.js", ParseScriptMetadata(""));
        EXPECT_EQ(window, "<!doctype html>\n<meta charset=utf-8>\n"
                          "<script src=\"/resources/testharness.js\"></script>\n"
                          "<script src=\"/resources/testharnessreport.js\"></script>\n"
                          "<div id=log></div>\n<script src=\"/dom/w.window.js\"></script>\n");
    }

    TEST(WptScriptMetadata, PageTagsAndNamesThatNeverHoldTests)
    {
        // Tag and attribute names match in either case, values may be quoted or bare, and name and
        // content may come in either order. A variant without a question mark or without content
        // is ignored. The harness is recognised through a relative path as well.
        const PageMetadata page = ScanPageMetadata(
            "<META NAME=timeout CONTENT=long><meta content=\"?a=1&b\" name='variant'>"
            "<meta name=\"variant\" content=\"no-question-mark\"><meta name=variant>"
            "<SCRIPT SRC=\"../../resources/testharness.js\"></SCRIPT>");
        EXPECT_TRUE(page.usesTestharness);
        EXPECT_TRUE(page.longTimeout);
        EXPECT_EQ(page.variants, Strings{"?a=1&b"});
        EXPECT_TRUE(ScanPageMetadata("<script src=/resources/testharness.js></script>").usesTestharness);
        // The file name has to match in full, and only in the src of a script tag: the report
        // script, the path as script text and a data-src attribute do not count.
        EXPECT_FALSE(ScanPageMetadata("<script src=/resources/testharnessreport.js></script>").usesTestharness);
        EXPECT_FALSE(ScanPageMetadata("<script>/resources/testharness.js</script><meta name=timeout").usesTestharness);
        EXPECT_FALSE(ScanPageMetadata("<script data-src=\"/resources/testharness.js\"></script>").usesTestharness);
        // Unclosed tags end the scan without harm.
        EXPECT_FALSE(ScanPageMetadata("<meta name=\"variant\" content=\"?x").usesTestharness);
        EXPECT_FALSE(ScanPageMetadata("<script src=\"/resources/testharness.js").usesTestharness);

        // Folder names are compared whole, so support-files and resourcesx are allowed although
        // they contain the names of excluded folders.
        for (const char* path : {"dom/a.html", "a.html", "dom/nodes/x.any.js", "support-files/a.html", "a/resourcesx/b.html"})
            EXPECT_TRUE(MayBeTest(path)) << path;
        // The folders support, resources and tools exclude what is below them at whatever depth
        // they stand. A leading underscore or dot excludes a file, and the underscore a folder
        // too.
        for (const char* path : {"dom/support/a.html", "resources/a.html", "x/tools/y/a.html", "_x/a.html", "dom/.hidden.html",
                                 "dom/_private.html"})
            EXPECT_FALSE(MayBeTest(path)) << path;
    }

    TEST(WptListing, TheFixtureFoldersTests)
    {
        // An empty list of names selects the whole root.
        const TestListing all = ListTests("data/wpt/root", {});
        Strings paths;
        for (const TestEntry& test : all.tests)
            paths.push_back(test.path + (test.longTimeout ? " long" : ""));
        // A test with variants gives one entry for each and none for the bare page. Entries are
        // sorted by character code, so "#second" precedes "?first", and "?1-10" precedes
        // "?11-last" because '-' sorts before '1'.
        EXPECT_EQ(paths, (Strings{
                             "/deep/a/b/nested.htm",
                             "/dom/both.any.html?1-10 long",
                             "/dom/both.any.html?11-last long",
                             "/dom/default.any.html",
                             "/dom/mixed.html",
                             "/dom/page.html#second long",
                             "/dom/page.html?first long",
                             "/dom/plain.window.html",
                             "/order/late.html",
                         }));
        // Files that are no tests are passed over in silence when a folder is listed. Naming such
        // a file directly, as with dom/no-harness.html below, is reported.
        EXPECT_TRUE(all.problems.empty());

        // Files and folders by name, a script test by its page's name, repeats once; problems in sentences.
        const TestListing some = ListTests("data/wpt/root", {"deep/", "/dom/plain.window.js", "dom/default.any.html",
                                                             "deep/a/b/nested.htm", "dom/no-harness.html",
                                                             "dom/workers-only.any.js", "dom/missing.html", "../secret.txt"});
        paths.clear();
        for (const TestEntry& test : some.tests)
            paths.push_back(test.path);
        // The result is sorted and does not follow the order of the names. nested.htm was reached
        // through deep/ and by its own name but appears once, and a leading slash makes no
        // difference.
        EXPECT_EQ(paths, (Strings{"/deep/a/b/nested.htm", "/dom/default.any.html", "/dom/plain.window.html"}));
        // Problems keep the order in which the names were given, and one bad name does not stop
        // the others from being listed.
        EXPECT_EQ(some.problems, (Strings{"The file dom/no-harness.html is not a test the runner can run",
                                          "The file dom/workers-only.any.js is not a test the runner can run",
                                          "No file or folder dom/missing.html below the root",
                                          "The path ../secret.txt leaves the root"}));

        // A root that does not exist gives a problem and no exception; the dot in the sentence is
        // the root itself, seen from the root.
        const TestListing missing = ListTests("data/wpt/no-such-root", {});
        EXPECT_TRUE(missing.tests.empty());
        EXPECT_EQ(missing.problems, Strings{"The folder . could not be listed"});
    }

    // ---- dedicated workers: the worker form of .any.js tests
    TEST(WptListing, TheDedicatedWorkerFormsOfScriptTests)
    {
        // The last argument selects the worker forms in place of the window pages. workers-only
        // and not-default appear here and not in the window listing, while both and default appear
        // in each.
        const TestListing workers = ListTests("data/wpt/root", {"dom"}, true);
        Strings paths;
        for (const TestEntry& test : workers.tests)
            paths.push_back(test.path + (test.longTimeout ? " long" : ""));
        // Only .any.js files whose scopes hold a dedicated worker; no pages, no .window.js.
        EXPECT_EQ(paths, (Strings{
                             "/dom/both.any.worker.html?1-10 long",
                             "/dom/both.any.worker.html?11-last long",
                             "/dom/default.any.worker.html",
                             "/dom/not-default.any.worker.html",
                             "/dom/workers-only.any.worker.html",
                         }));
        EXPECT_TRUE(workers.problems.empty());
        const TestListing named = ListTests("data/wpt/root", {"dom/default.any.worker.html"}, true);
        // Asserted so that the index below is valid.
        ASSERT_EQ(named.tests.size(), 1u);
        EXPECT_EQ(named.tests[0].path, "/dom/default.any.worker.html");

        // Without a global line the default scopes apply, and they include the dedicated worker.
        EXPECT_TRUE(RunsInDedicatedWorker(ParseScriptMetadata("")));
        EXPECT_FALSE(RunsInDedicatedWorker(ParseScriptMetadata("// META: global=window,sharedworker\n")));

        const ScriptMetadata metadata = ParseScriptMetadata("// META: timeout=long\n// META: script=/common/a.js\n"
                                                            "// META: script=b\"c.js\n");
        // The scope flags come before the harness, then the helper scripts in their META order,
        // then the test. done() closes the script because testharness.js cannot tell by itself
        // when a dedicated worker has added its last test. The quote in b"c.js is escaped with a
        // backslash, as the name stands in a script string and not in markup.
        EXPECT_EQ(DedicatedWorkerScript("/dom/t.any.js", metadata),
                  "self.GLOBAL = {\n  isWindow: function() { return false; },\n"
                  "  isWorker: function() { return true; },\n  isShadowRealm: function() { return false; },\n};\n"
                  "importScripts(\"/resources/testharness.js\");\nimportScripts(\"/common/a.js\");\n"
                  "importScripts(\"b\\\"c.js\");\nimportScripts(\"/dom/t.any.js\");\ndone();\n");
        const std::string page = DedicatedWorkerPage("/dom/t.any.worker.js", metadata);
        EXPECT_NE(page.find("<meta name=\"timeout\" content=\"long\">"), std::string::npos) << page;
        // The page appends its own query to the worker's address, so a variant such as ?1-10
        // reaches the test inside the worker. The timeout is declared on the page, not in the
        // worker script.
        EXPECT_NE(page.find("fetch_tests_from_worker(new Worker(\"/dom/t.any.worker.js\" + location.search));"),
                  std::string::npos)
            << page;
    }
    // ---- end of dedicated workers
}
}
