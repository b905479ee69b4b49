#pragma once

// veskarind::wpt: which files of a web-platform-tests folder are tests, and the pages the runner
// makes for script-only tests.
//
// A test is a page that loads /resources/testharness.js (.html, .htm, .xhtml, .xht, .svg), or a
// script test: NAME.any.js, served as the page NAME.any.html when its "// META: global=" lines
// put a window among its scopes (no such line: window and dedicated worker), and NAME.window.js,
// served as NAME.window.html. Files below folders named resources, support or tools, and files
// whose names start with "." or "_", are never tests. Each "// META: variant=" line (or, in a
// page, each <meta name="variant">) makes one test of the page's path with the variant's query or
// fragment appended; "timeout=long" (or <meta name="timeout" content="long">) gives the test the
// long time limit.
//
// Failures: nothing here raises but allocation (std::bad_alloc); unreadable files and folders are
// skipped by the listing and reported in its problems.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskarind::wpt
{
    // What the leading "// META: key=value" lines of a script test say. Reading stops at the
    // first line that is not such a comment.
    struct ScriptMetadata
    {
        bool longTimeout = false;
        std::string title;
        // script= values, in order.
        std::vector<std::string> scripts;
        // variant= values, in order ("?1-10", "#x"); values not starting with '?' or '#' are dropped.
        std::vector<std::string> variants;
        // The scopes global= names, expanded: "default" is window and dedicatedworker, "worker"
        // is dedicatedworker, sharedworker and serviceworker, "!name" removes a scope. Empty
        // when no global= line was seen.
        std::vector<std::string> globals;
        bool hasGlobalLine = false;
    };

    ScriptMetadata ParseScriptMetadata(std::string_view source);

    enum class ScriptTestKind : uint8_t
    {
        Any,     // NAME.any.js
        Window,  // NAME.window.js
    };

    // Whether the window is one of the scopes the script test runs in (always for .window.js).
    bool RunsInWindow(const ScriptMetadata& metadata, ScriptTestKind kind);

    // The page the runner serves for a script test, as the suite's server makes it: charset,
    // the timeout and title META lines as tags, the GLOBAL object (.any.js only), the harness,
    // the report script, each script= file in order, and the test script, whose URL path is
    // scriptPath ("/dom/x.any.js").
    std::string WrapperPage(ScriptTestKind kind, std::string_view scriptPath, const ScriptMetadata& metadata);

    // The dedicated-worker form of an .any.js test: whether its scopes hold a dedicated worker (no
    // global= line: they do); the page NAME.any.worker.html, which runs the worker script (its
    // query taken from the page's) and collects its tests with fetch_tests_from_worker; and that
    // worker script NAME.any.worker.js, which imports the harness, each script= file and the test
    // (scriptPath) and then calls done().
    bool RunsInDedicatedWorker(const ScriptMetadata& metadata);
    std::string DedicatedWorkerPage(std::string_view workerScriptPath, const ScriptMetadata& metadata);
    std::string DedicatedWorkerScript(std::string_view scriptPath, const ScriptMetadata& metadata);

    // The same rules for a page test's <meta name="timeout"> and <meta name="variant"> tags and its
    // use of testharness.js (a simple scan of the tags, not a parse).
    struct PageMetadata
    {
        bool usesTestharness = false;
        bool longTimeout = false;
        std::vector<std::string> variants;
    };
    PageMetadata ScanPageMetadata(std::string_view markup);

    // One test to run: its URL path (leading '/', variant included) and its time limit.
    struct TestEntry
    {
        std::string path;
        bool longTimeout = false;
    };

    // The tests of the root folder's files below each relative path (a file or a folder; empty:
    // the whole root), sorted by path and without repeats. A path that names no file or folder is
    // a problem ("No file or folder {path} below the root"), as is a named file that is no test.
    struct TestListing
    {
        std::vector<TestEntry> tests;
        std::vector<std::string> problems;
    };
    // With dedicatedWorkers, only the dedicated-worker forms of the .any.js tests are listed
    // ("/x.any.worker.html"), and page and .window.js tests are left out.
    TestListing ListTests(std::string_view root, const std::vector<std::string>& paths, bool dedicatedWorkers = false);

    // Whether a path relative to the root (forward slashes) is outside the folders and names that
    // never hold tests.
    bool MayBeTest(std::string_view relativePath);
}
