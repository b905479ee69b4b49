// The report script and the host's report function in a bare JavaScript realm: the script hands the
// harness's completion to the function as JSON the runner reads, the function keeps the first
// report after Arm, and calls of the wrong shape are passed over.

#include "veskarind/wpt/WptReport.h"
#include "veskarind/wpt/WptResults.h"

#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace wpt_report_tests
{
using namespace veskarind::wpt;

namespace
{
    struct RealmFixture : ::testing::Test
    {
        RealmFixture()
        {
            // The window-created hook, as the engine calls it for a new page window.
            channel.Hook()(&runtime, runtime.FirstRealm());
            channel.Arm();
        }

        // Runs source in the realm; the completion's text when it threw.
        std::string Run(const std::string& source)
        {
            javascript::Completion completion;
            runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                             core::StringView("test.js"));
            return completion.threw ? std::string("threw") : std::string();
        }

        javascript::Runtime runtime;
        ReportChannel channel;
    };

    TEST_F(RealmFixture, TheFunctionKeepsTheFirstReportAfterArm)
    {
        std::string json;
        EXPECT_FALSE(channel.Wait(0, json));
        EXPECT_EQ(Run("__veskarindWptReport(); __veskarindWptReport(1); __veskarindWptReport({});"), "");
        EXPECT_FALSE(channel.Wait(0, json)) << "calls without a string are passed over";
        EXPECT_EQ(Run("__veskarindWptReport('first'); __veskarindWptReport('second');"), "");
        ASSERT_TRUE(channel.Wait(0, json));
        EXPECT_EQ(json, "first");
        channel.Arm();
        EXPECT_FALSE(channel.Wait(0, json));

        // A report from another thread wakes the wait.
        std::thread later([this] { channel.Deliver("\xE5\xA4\xA9 from elsewhere"); });
        ASSERT_TRUE(channel.Wait(60000, json));
        later.join();
        EXPECT_EQ(json, "\xE5\xA4\xA9 from elsewhere");
    }

    // The harness's part of the page, as far as the report script uses it: setup, the completion
    // callbacks, and a completion with three subtests.
    constexpr const char* kHarnessStub = R"js(
        var self = globalThis;
        self.top = self;
        var setupCalls = [];
        var callbacks = [];
        function setup(options) { setupCalls.push(JSON.stringify(options)); }
        function add_completion_callback(callback) { callbacks.push(callback); }
        function complete() {
          var tests = [
            { name: "passes", status: 0, message: null },
            { name: "fails \"here\"\n", status: 1, message: "assert_true: expected true got false" },
            { name: 42, status: 3, message: undefined },
          ];
          for (var i = 0; i < callbacks.length; i++)
            callbacks[i](tests, { status: 0, message: null });
        }
    )js";

    TEST_F(RealmFixture, TheReportScriptHandsTheHarnessResultsOver)
    {
        ASSERT_EQ(Run(kHarnessStub), "");
        ASSERT_EQ(Run(std::string(ReportScriptText())), "");
        EXPECT_EQ(Run("if (setupCalls.join() !== '{\"output\":false}' || callbacks.length !== 1) throw 1;"), "");
        std::string json;
        EXPECT_FALSE(channel.Wait(0, json));
        ASSERT_EQ(Run("complete();"), "");
        ASSERT_TRUE(channel.Wait(0, json));

        HarnessReport report;
        std::string error;
        ASSERT_TRUE(ParseHarnessReport(json, report, error)) << error << ": " << json;
        EXPECT_EQ(report.status, HarnessStatus::Ok);
        ASSERT_EQ(report.subtests.size(), 3u);
        EXPECT_EQ(report.subtests[0].name, "passes");
        EXPECT_EQ(report.subtests[0].status, SubtestStatus::Pass);
        EXPECT_EQ(report.subtests[1].name, "fails \"here\"\n");
        EXPECT_EQ(report.subtests[1].message, "assert_true: expected true got false");
        EXPECT_EQ(report.subtests[2].name, "42");
        EXPECT_EQ(report.subtests[2].status, SubtestStatus::NotRun);
        EXPECT_EQ(report.subtests[2].message, "");
    }

    TEST_F(RealmFixture, OnlyTheTopWindowWithTheFunctionReports)
    {
        // In a frame (or a window without the host's function) the script leaves the harness alone.
        ASSERT_EQ(Run(kHarnessStub), "");
        ASSERT_EQ(Run("self.top = {};"), "");
        ASSERT_EQ(Run(std::string(ReportScriptText())), "");
        EXPECT_EQ(Run("if (setupCalls.length !== 0 || callbacks.length !== 0) throw 1;"), "");
        ASSERT_EQ(Run("self.top = self; delete self.__veskarindWptReport;"), "");
        ASSERT_EQ(Run(std::string(ReportScriptText())), "");
        EXPECT_EQ(Run("if (setupCalls.length !== 0 || callbacks.length !== 0) throw 1;"), "");
    }

    TEST_F(RealmFixture, AHarnessThatDidNotSetItselfUpIsAnErrorAtOnce)
    {
        // No harness at all, one that threw before it defined add_completion_callback, and one that
        // threw after it defined its functions (its setup then throws).
        const struct
        {
            const char* before;
            const char* message;
        } cases[] = {
            {"var self = globalThis; self.top = self;", "testharness.js did not set itself up"},
            {"function setup() {}", "testharness.js did not set itself up"},
            {"function add_completion_callback() {} function setup() { throw new TypeError('no tests'); }",
             "testharness.js did not set itself up: TypeError: no tests"},
        };
        for (const auto& c : cases)
        {
            channel.Arm();
            ASSERT_EQ(Run(c.before), "");
            ASSERT_EQ(Run(std::string(ReportScriptText())), "");
            std::string json;
            ASSERT_TRUE(channel.Wait(0, json)) << c.before;
            HarnessReport report;
            std::string error;
            ASSERT_TRUE(ParseHarnessReport(json, report, error)) << error << ": " << json;
            EXPECT_EQ(report.status, HarnessStatus::Error);
            EXPECT_EQ(report.message, c.message);
            EXPECT_TRUE(report.subtests.empty());
        }
    }
}
}
