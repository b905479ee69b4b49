// The WebGL conformance share of the runner: the pages the suite's test lists name for WebGL 1,
// over the fixture folder data/webgl/root, and the harness page that runs each of them.

#include "veskarind/wpt/WptWebGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wpt_web_gl_tests
{
using namespace veskarind::wpt;

namespace
{
    using Strings = std::vector<std::string>;

    Strings WebGLPaths(const TestListing& listing)
    {
        Strings paths;
        for (const TestEntry& test : listing.tests)
            paths.push_back(test.path);
        return paths;
    }

    TEST(WptWebGLListing, FollowsTheListsAndTheirVersionOptions)
    {
        // Nested lists, .run.txt lists, comments and blank lines; pages and lists that need a
        // later version (1.0.5, 2.0.x) or ended earlier are left out.
        const TestListing all = ListWebGLTests("data/webgl/root", {});
        EXPECT_EQ(WebGLPaths(all), (Strings{"/glsl/misc/a.html", "/glsl/misc/b.html", "/glsl/misc/old.html",
                                            "/ogles/GL/abs/abs_001.html"}));
        // A list that does not apply is never read (webgl2/ is absent).
        EXPECT_EQ(all.problems, Strings{"The test list glsl/misc/00_test_list.txt names glsl/misc/missing.html, "
                                        "which is absent"});

        EXPECT_EQ(WebGLPaths(ListWebGLTests("data/webgl/root", {"ogles/"})), Strings{"/ogles/GL/abs/abs_001.html"});
        EXPECT_EQ(WebGLPaths(ListWebGLTests("data/webgl/root", {"/glsl/misc/b.html", "glsl/mis"})),
                  Strings{"/glsl/misc/b.html"});
        EXPECT_EQ(ListWebGLTests("data/webgl/no-such-root", {}).problems,
                  Strings{"The test list 00_test_list.txt cannot be read"});
    }

    TEST(WptWebGLListing, TheHarnessPageRunsTheTestPageInAFrame)
    {
        EXPECT_EQ(WebGLHarnessPath("/glsl/misc/a.html"), "/__webgl_harness.html?/glsl/misc/a.html");
        const std::string page(WebGLHarnessPageText());
        for (const char* part : {"window.webglTestHarness", "reportResults", "notifyFinished", "__veskarindWptReport",
                                 "createElement(\"iframe\")"})
            EXPECT_NE(page.find(part), std::string::npos) << part;
    }
}
}
