// The harness's report as JSON (hostile text included), each file's outcome, the expected-failures
// file (data/wpt/expected.txt) and what the run's summary says.

#include "veskarind/wpt/WptFiles.h"
#include "veskarind/wpt/WptResults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wpt_results_tests
{
using namespace veskarind::wpt;

namespace
{
    using Strings = std::vector<std::string>;

    // The reader takes what it needs and passes over the rest: stack and extra are unknown to it,
    // test c has no message, and its status 2.0 is a whole number though written with a fraction.
    // Subtest statuses 0 to 4 are each read back below.
    TEST(WptReport, ReadsTheHarnessReport)
    {
        HarnessReport report;
        std::string error;
        ASSERT_TRUE(ParseHarnessReport(
            R"({"status":0,"message":null,"tests":[{"name":"a","status":0,"message":null},
                {"name":"b \"quoted\"\n","status":1,"message":"assert_equals: expected 1 but got 2","stack":"ignored"},
                {"name":"c","status":2.0},{"name":"d","status":3},{"name":"e","status":4}],"extra":[1,2,3]})",
            report, error))
            << error;
        EXPECT_EQ(report.status, HarnessStatus::Ok);
        // A null message reads as empty text, so callers need not tell a missing message from an
        // empty one.
        EXPECT_EQ(report.message, "");
        ASSERT_EQ(report.subtests.size(), 5u);
        EXPECT_EQ(report.subtests[1].name, "b \"quoted\"\n");
        EXPECT_EQ(report.subtests[1].status, SubtestStatus::Fail);
        EXPECT_EQ(report.subtests[1].message, "assert_equals: expected 1 but got 2");
        EXPECT_EQ(report.subtests[2].status, SubtestStatus::Timeout);
        EXPECT_EQ(report.subtests[3].status, SubtestStatus::NotRun);
        EXPECT_EQ(report.subtests[4].status, SubtestStatus::PreconditionFailed);

        // The one-line form the hosts pass on reads back the same, whatever the names hold.
        report.message = std::string("tab\there, nul \0, bell \x07 and \x7f", 28);
        // The first subtest passed with no message, so only its name is made awkward here: a line
        // break, a backslash, quotes and a character of three UTF-8 bytes must all survive the
        // round trip.
        report.subtests[0].name = "line\r\nbreak \\ \"q\" \xE5\xA4\xA9";
        const std::string line = HarnessReportToJson(report);
        // The set of characters is built with its length, 4, because the NUL in it would otherwise
        // end it early. A raw line break here would split the report for a host that reads it line
        // by line; the writer must put such characters as JSON escapes.
        EXPECT_EQ(line.find_first_of(std::string("\n\r\t\0", 4)), std::string::npos) << line;
        HarnessReport again;
        ASSERT_TRUE(ParseHarnessReport(line, again, error)) << error;
        EXPECT_EQ(again.message, report.message);
        // An assertion, not an expectation: the loop below indexes both lists by the first one's
        // size, so a shorter second list must stop the test here.
        ASSERT_EQ(again.subtests.size(), report.subtests.size());
        for (size_t i = 0; i < report.subtests.size(); ++i)
        {
            EXPECT_EQ(again.subtests[i].name, report.subtests[i].name);
            EXPECT_EQ(again.subtests[i].status, report.subtests[i].status);
            EXPECT_EQ(again.subtests[i].message, report.subtests[i].message);
        }
        // The report passed in still holds the five subtests and the message from above. This
        // input also leaves out the top-level message altogether, which is accepted, while a
        // message of the wrong type is refused in the next test.
        ASSERT_TRUE(ParseHarnessReport(R"({"status":2,"tests":[]})", report, error)) << error;
        EXPECT_EQ(report.status, HarnessStatus::Timeout);
    }

    // A refusal is a false return with one sentence saying which check failed. The sentences are
    // compared whole, so a change to their wording in the reader needs the same change here.
    TEST(WptReport, HostileReportsAreRefusedWithASentence)
    {
        // Two kinds of deep nesting. The first is never closed, so it is not JSON. The second is
        // balanced and well formed: it must be read without running out of stack, and is refused
        // only because the first entry of its tests is an array, not an object.
        const std::string deep(200000, '[');
        const std::string manyOpen = "{\"status\":0,\"tests\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
        struct Case
        {
            // A std::string rather than a C string, since the last case holds a NUL in its middle.
            // A reader that stopped at the NUL would see a complete, valid report of 23 characters
            // and accept it.
            std::string json;
            const char* error;
        };
        // The cases also fix the order of the checks. An empty object lacks both status and tests,
        // and the status is what is complained of. A test's name is checked before its status,
        // because the later sentences quote the name. Numbers must be whole and in range: 4 is
        // refused for the harness though a subtest may have it, and 1e300 must be refused before
        // it is converted to an integer, which C++ leaves undefined for a value that does not fit.
        const Case cases[] = {
            {"", "The report is not JSON"},
            {"{", "The report is not JSON"},
            {"not json", "The report is not JSON"},
            {deep, "The report is not JSON"},
            {"[1,2]", "The report is not a JSON object"},
            {"\"text\"", "The report is not a JSON object"},
            {"{}", "The report's status is not a harness status"},
            {R"({"status":"0","tests":[]})", "The report's status is not a harness status"},
            {R"({"status":4,"tests":[]})", "The report's status is not a harness status"},
            {R"({"status":-1,"tests":[]})", "The report's status is not a harness status"},
            {R"({"status":0.5,"tests":[]})", "The report's status is not a harness status"},
            {R"({"status":1e300,"tests":[]})", "The report's status is not a harness status"},
            {R"({"status":99999999999999999999999,"tests":[]})", "The report's status is not a harness status"},
            {R"({"status":0,"message":7,"tests":[]})", "The report's message is not text"},
            {R"({"status":0})", "The report has no list of tests"},
            {R"({"status":0,"tests":{}})", "The report has no list of tests"},
            {R"({"status":0,"tests":[7]})", "A test of the report is not a JSON object"},
            {R"({"status":0,"tests":[{"status":0}]})", "A test of the report has no name"},
            {R"({"status":0,"tests":[{"name":1,"status":0}]})", "A test of the report has no name"},
            {R"({"status":0,"tests":[{"name":"x","status":5}]})", "The test \"x\" has no subtest status"},
            {R"({"status":0,"tests":[{"name":"x","status":null}]})", "The test \"x\" has no subtest status"},
            {R"({"status":0,"tests":[{"name":"x","status":0,"message":{}}]})", "The test \"x\" has a message that is not text"},
            {manyOpen, "A test of the report is not a JSON object"},
            {std::string("{\"status\":0,\"tests\":[]}\0trailing", 31), "The report is not JSON"},
        };
        for (const Case& c : cases)
        {
            HarnessReport report;
            std::string error;
            // Only the first 80 characters go into a failure's text, as two of the inputs are some
            // 200000 characters long.
            EXPECT_FALSE(ParseHarnessReport(c.json, report, error)) << c.json.substr(0, 80);
            EXPECT_EQ(error, c.error) << c.json.substr(0, 80);
        }
    }

    TEST(WptReport, OutcomesAndResultLines)
    {
        // Builds a report from statuses alone. The subtests share one name and have no message,
        // since neither the outcome nor the counts depend on them.
        auto report = [](HarnessStatus status, std::vector<SubtestStatus> subtests) {
            HarnessReport r;
            r.status = status;
            for (SubtestStatus s : subtests)
                r.subtests.push_back({"t", s, ""});
            return r;
        };
        // A harness that completed with no subtest ran no test of the file (its completion came
        // before the file's own script): that is no pass.
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::Ok, {})), Outcome::Fail);
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::Ok, {SubtestStatus::Pass, SubtestStatus::Pass})), Outcome::Pass);
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::Ok, {SubtestStatus::Pass, SubtestStatus::NotRun})), Outcome::Fail);
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::Ok, {SubtestStatus::PreconditionFailed})), Outcome::Fail);
        // The harness's own status outweighs its subtests: a harness error fails the file though
        // its one subtest passed, and a harness timeout, two lines down, makes the outcome Timeout
        // in the same way.
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::Error, {SubtestStatus::Pass})), Outcome::Fail);
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::PreconditionFailed, {})), Outcome::Fail);
        EXPECT_EQ(OutcomeOf(report(HarnessStatus::Timeout, {SubtestStatus::Pass})), Outcome::Timeout);

        FileResult result;
        result.path = "/dom/x.any.html?1-10";
        result.report = report(HarnessStatus::Timeout, {SubtestStatus::Pass, SubtestStatus::Timeout, SubtestStatus::Pass});
        result.outcome = OutcomeOf(result.report);
        // The line gives passes over total, here two of three. The subtest that timed out is
        // already a failure of the file's own, so none is added to the total, although the harness
        // timed out too. The path keeps its leading slash and its query.
        EXPECT_EQ(ResultLine(result), "TIMEOUT /dom/x.any.html?1-10 2/3");
        // A file that ends without a failing subtest of its own counts one, so that a page that
        // never reports is never dropped from the totals.
        struct Counted
        {
            const char* path;
            Outcome outcome;
            bool hasReport;
            HarnessStatus harness;
            std::vector<SubtestStatus> subtests;
            const char* line;
        };
        // The added failure in numbers: c.html has two passes and a harness error, so its total
        // grows from 2 to 3, while d.html has a failing subtest already and stays at 1/2. Pages
        // without a report have no subtests and come to 0/1.
        const Counted counted[] = {
            {"/a.html", Outcome::Crash, false, HarnessStatus::Error, {}, "CRASH /a.html 0/1"},
            {"/b.html", Outcome::Timeout, false, HarnessStatus::Error, {}, "TIMEOUT /b.html 0/1"},
            {"/c.html", Outcome::Fail, true, HarnessStatus::Error, {SubtestStatus::Pass, SubtestStatus::Pass},
             "FAIL /c.html 2/3"},
            {"/d.html", Outcome::Fail, true, HarnessStatus::Ok, {SubtestStatus::Pass, SubtestStatus::Fail},
             "FAIL /d.html 1/2"},
            {"/e.html", Outcome::Fail, true, HarnessStatus::Ok, {}, "FAIL /e.html 0/1"},
        };
        RunSummary summary;
        for (const Counted& c : counted)
        {
            FileResult r;
            r.path = c.path;
            r.outcome = c.outcome;
            r.hasReport = c.hasReport;
            r.report = report(c.harness, c.subtests);
            EXPECT_EQ(ResultLine(r), c.line);
            // Empty expectations list nothing, so each of these five files is also entered as
            // unexpected.
            AddResult(summary, r, Expectations());
        }
        // The totals are the sums of the lines above: 0+0+2+1+0 passes of 1+1+3+2+1 subtests, with
        // the added failures included.
        EXPECT_EQ(SummaryLine(summary), "WPT: 3 of 8 subtests pass in 5 files");
        EXPECT_EQ(summary.unexpected.back(), "Unexpected FAIL: e.html (the harness completed without running any test)");

        // Such a file passes a run only when the list names it, as it names any failing file.
        FileResult empty;
        empty.path = "/dom/empty.any.worker.html";
        empty.hasReport = true;
        empty.report = report(HarnessStatus::Ok, {});
        empty.outcome = OutcomeOf(empty.report);
        Expectations listed;
        listed.Parse("dom/empty.any.worker.html  # its worker defines no test\n");
        // An empty line means that nothing was unexpected. The entry has no leading slash while
        // the result's path has one; the two must still match.
        EXPECT_EQ(UnexpectedLine(empty, listed), "");
        EXPECT_EQ(UnexpectedLine(empty, Expectations()),
                  "Unexpected FAIL: dom/empty.any.worker.html (the harness completed without running any test)");
    }

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. If the file cannot be read, the test goes on and its later checks
    // fail as well.
    Expectations FixtureExpectations()
    {
        std::string text;
        EXPECT_TRUE(ReadFileBytes("data/wpt/expected.txt", text));
        Expectations expectations;
        expectations.Parse(text);
        return expectations;
    }

    TEST(WptExpectations, ReadsFilesFoldersAndSubtests)
    {
        const Expectations expectations = FixtureExpectations();
        // A faulty line is reported by its number and does not stop the reading: the good entries
        // checked below still count.
        EXPECT_EQ(expectations.Problems(), (Strings{"Line 8: an entry needs its reason after \"#\"",
                                                    "Line 9: no subtest after \"|\""}));
        EXPECT_TRUE(expectations.ListsFile("dom/listed.html"));
        EXPECT_TRUE(expectations.ListsFileItself("dom/listed.html"));
        EXPECT_TRUE(expectations.ListsFile("dom/leading-slash.html"));
        EXPECT_TRUE(expectations.ListsFile("folder/a.html"));
        EXPECT_TRUE(expectations.ListsFile("folder/deeper/b.any.html?1"));
        // ListsFile also answers for a file covered by a folder's entry, ListsFileItself only for
        // an entry that names the file. The difference decides whether a pass is reported as a
        // listed failure that passes now.
        EXPECT_FALSE(expectations.ListsFileItself("folder/a.html"));
        // A folder covers what lies below it, not names that merely begin with the same letters.
        EXPECT_FALSE(expectations.ListsFile("folderx/a.html"));
        EXPECT_FALSE(expectations.ListsFile("dom/mixed.html"));
        // A query or a fragment makes another file: an entry for the plain path does not cover its
        // variants, and the entry with #second does not cover the plain page. The # inside that
        // path must not be taken for the start of a reason.
        EXPECT_FALSE(expectations.ListsFile("dom/listed.html?variant"));
        EXPECT_TRUE(expectations.ListsFileItself("dom/page.html#second"));
        EXPECT_FALSE(expectations.ListsFile("dom/page.html"));
        EXPECT_TRUE(expectations.ListsSubtest("dom/mixed.html", "second subtest"));
        // Only the first bar parts the file from the subtest, so a subtest's name may hold bars of
        // its own.
        EXPECT_TRUE(expectations.ListsSubtest("dom/mixed.html", "third | with a bar"));
        EXPECT_FALSE(expectations.ListsSubtest("dom/mixed.html", "first"));
        // A whole file's entry does not list its subtests one by one; callers have to ask about
        // the file as well.
        EXPECT_FALSE(expectations.ListsSubtest("dom/listed.html", "second subtest"));
    }

    // The outcome is taken as given and not worked out with OutcomeOf, so a case must state one
    // that suits it. This lets the folder case below pass with no subtests, which OutcomeOf would
    // call Fail. Subtests that do not pass get a message of two lines, to show that only the first
    // is repeated in the summary.
    FileResult Result(std::string path, Outcome outcome, HarnessStatus status,
                      std::vector<std::pair<std::string, SubtestStatus>> subtests, bool hasReport = true)
    {
        FileResult result;
        result.path = std::move(path);
        result.outcome = outcome;
        result.hasReport = hasReport;
        result.report.status = status;
        for (auto& [name, s] : subtests)
            result.report.subtests.push_back({name, s, s == SubtestStatus::Pass ? "" : "why\nmore lines"});
        return result;
    }

    TEST(WptExpectations, UnlistedFailuresFailTheRunAndListedPassesAreReported)
    {
        const Expectations expectations = FixtureExpectations();
        const auto pass = SubtestStatus::Pass;
        const auto fail = SubtestStatus::Fail;
        struct Case
        {
            FileResult result;
            Strings unexpected;
            Strings listedPasses;
        };
        // The expected lines follow the entries of the list. For mixed.html two subtests are
        // listed: when both fail nothing is said, but when first fails and second subtest passes,
        // one case yields both an unexpected failure and a listed pass.
        const Case cases[] = {
            {Result("/dom/ok.html", Outcome::Pass, HarnessStatus::Ok, {{"a", pass}}), {}, {}},
            {Result("/dom/listed.html", Outcome::Fail, HarnessStatus::Ok, {{"a", fail}}), {}, {}},
            {Result("/dom/listed.html", Outcome::Pass, HarnessStatus::Ok, {{"a", pass}}), {},
             {"Listed as failing, passes now: dom/listed.html"}},
            {Result("/folder/x/y.html", Outcome::Crash, HarnessStatus::Error, {}, false), {}, {}},
            // A folder's line covers its files but says nothing when they pass.
            {Result("/folder/x/y.html", Outcome::Pass, HarnessStatus::Ok, {}), {}, {}},
            {Result("/dom/mixed.html", Outcome::Fail, HarnessStatus::Ok,
                    {{"first", pass}, {"second subtest", fail}, {"third | with a bar", fail}}),
             {},
             {}},
            {Result("/dom/mixed.html", Outcome::Fail, HarnessStatus::Ok,
                    {{"first", fail}, {"second subtest", pass}, {"third | with a bar", fail}}),
             {"Unexpected FAIL: dom/mixed.html\n  FAIL first: why"},
             {"Listed as failing, passes now: dom/mixed.html | second subtest"}},
            // Listed subtests do not cover a harness that failed as a whole.
            {Result("/dom/mixed.html", Outcome::Timeout, HarnessStatus::Timeout, {{"second subtest", fail}}),
             {"Unexpected TIMEOUT: dom/mixed.html (harness TIMEOUT)"},
             {}},
            {Result("/dom/other.html", Outcome::Fail, HarnessStatus::Error, {}),
             {"Unexpected FAIL: dom/other.html (harness ERROR)"},
             {}},
            [] {
                // Without a report the harness status tells nothing, so the reason in brackets is
                // the runner's note instead. The lambda is called on the spot, only to change the
                // result before it enters the constant array.
                FileResult r = Result("/dom/timeout.html", Outcome::Timeout, HarnessStatus::Error, {}, false);
                r.note = "No report came in time";
                return Case{r, {"Unexpected TIMEOUT: dom/timeout.html (No report came in time)"}, {}};
            }(),
            // The host's account of a stalled page is kept whole, a line each, below the first.
            [] {
                FileResult r = Result("/dom/stalled.html", Outcome::Timeout, HarnessStatus::Error, {}, false);
                r.note = "No report came in time.\nRequests: 1 queued, 0 running.\n17 ms page: GET /a.js";
                return Case{r,
                            {"Unexpected TIMEOUT: dom/stalled.html (No report came in time.)\n"
                             "  Requests: 1 queued, 0 running.\n  17 ms page: GET /a.js"},
                            {}};
            }(),
            [] {
                // Here a report did come, so the reason is the harness status with its message.
                // Unlike a note, the message is cut to its first line.
                FileResult r = Result("/dom/error.html", Outcome::Fail, HarnessStatus::Error, {});
                r.report.message = "Uncaught ReferenceError: x\nat line 2";
                return Case{r, {"Unexpected FAIL: dom/error.html (harness ERROR: Uncaught ReferenceError: x)"}, {}};
            }(),
        };
        for (const Case& c : cases)
        {
            RunSummary summary;
            AddResult(summary, c.result, expectations);
            EXPECT_EQ(summary.unexpected, c.unexpected) << c.result.path;
            EXPECT_EQ(summary.listedPasses, c.listedPasses) << c.result.path;
            // Only unexpected failures make the run fail. A listed file that passes now is
            // reported, yet the run succeeds, as the third case shows.
            EXPECT_EQ(summary.Succeeded(), c.unexpected.empty()) << c.result.path;
        }

        // All cases again in one summary. Results are counted as they come, not by path, so
        // mixed.html counts three times among the 12 files. The four files without a failing
        // subtest of their own that fail with an empty list, other, timeout, stalled and error,
        // add one each to the total of 15, as does the crashed one in the folder, while the
        // folder's passing file adds none.
        RunSummary summary;
        for (const Case& c : cases)
            AddResult(summary, c.result, expectations);
        EXPECT_EQ(SummaryLine(summary), "WPT: 4 of 15 subtests pass in 12 files");
        EXPECT_FALSE(summary.Succeeded());
        EXPECT_EQ(SummaryLine(RunSummary()), "WPT: 0 of 0 subtests pass in 0 files");
    }

    // A file run alone counts as its first run that meets the expectations, within kAloneRuns runs,
    // and every run that missed is said with its figure; any other outcome is its last run's.
    TEST(WptRunAlone, AFileRunAlonePassesWhenOneOfItsRunsPasses)
    {
        const Expectations expectations = FixtureExpectations();
        const FileResult missed = [] {
            FileResult r = Result("/html/timers/nesting.html", Outcome::Fail, HarnessStatus::Ok,
                                  {{"fires within 4 ms", SubtestStatus::Fail}});
            r.report.subtests[0].message = "assert_less_than: got 5.2";
            return r;
        }();
        const FileResult passed =
            Result("/html/timers/nesting.html", Outcome::Pass, HarnessStatus::Ok, {{"fires within 4 ms", SubtestStatus::Pass}});
        // The harness failed as a whole, but the entry names the file itself and so covers that.
        // The result meets the expectations though it is a failure, and no second run is made.
        const FileResult listed = Result("/dom/listed.html", Outcome::Fail, HarnessStatus::Error, {});
        struct Case
        {
            const char* what;
            std::vector<FileResult> runs;  // what each run gives, in order
            size_t runsMade;
            Outcome outcome;
        };
        // Some lists hold one result more than may be used: the passing fourth run after three
        // misses, and the pass after the listed failure. Were a run too many made, the outcome
        // would turn to Pass and the count would be off.
        const std::vector<Case> cases = {
            {"passes at once", {passed}, 1, Outcome::Pass},
            {"passes at the second run", {missed, passed}, 2, Outcome::Pass},
            {"passes at the last run", {missed, missed, passed}, 3, Outcome::Pass},
            {"misses every run", {missed, missed, missed, passed}, 3, Outcome::Fail},
            {"a listed failure runs once", {listed, passed}, 1, Outcome::Fail},
        };
        for (const Case& c : cases)
        {
            size_t made = 0;
            Strings said;
            // The at() call throws when more runs are asked for than the case has, where plain
            // indexing would read past the end.
            const FileResult result = RunAloneFile([&] { return c.runs.at(made++); }, expectations,
                                                   [&](const std::string& line) { said.push_back(line); });
            EXPECT_EQ(made, c.runsMade) << c.what;
            EXPECT_EQ(result.outcome, c.outcome) << c.what;
            // Each run before the one counted is said, with the subtest's figure.
            ASSERT_EQ(said.size(), c.runsMade - 1) << c.what;
            // When all three runs miss, only the first two are said through the callback; the
            // third is the result returned, and the caller reports that one.
            for (size_t i = 0; i < said.size(); ++i)
            {
                // Searching backwards from position 0 finds the text only at the very start, so
                // this checks how the line begins and lets more follow. The 3 is written out: a
                // change of kAloneRuns needs a change here and in the cases above.
                EXPECT_EQ(said[i].rfind("Run " + std::to_string(i + 1) + " of 3 of a file run alone missed: "
                                        "Unexpected FAIL: html/timers/nesting.html\n  FAIL fires within 4 ms: "
                                        "assert_less_than: got 5.2", 0),
                          0u)
                    << c.what << ": " << said[i];
            }
        }
    }
}
}
