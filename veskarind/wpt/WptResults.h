#pragma once

// veskarind::wpt: what one test file's run gave, the expected-failures file and the run's verdict.
//
// The report script hands the harness's results to the host as JSON text:
//   {"status": H, "message": TEXT|null, "tests": [{"name": TEXT, "status": S, "message": TEXT|null}, ...]}
// with the harness's codes (H: 0 OK, 1 ERROR, 2 TIMEOUT, 3 PRECONDITION_FAILED; S: 0 PASS, 1 FAIL,
// 2 TIMEOUT, 3 NOTRUN, 4 PRECONDITION_FAILED). The text comes from the page, so it is read as
// hostile: anything else fails the parse with a sentence, and no input crashes it or takes time
// beyond linear in its length.
//
// A file that is not PASS counts at least one failing subtest (FileResult::Total).
//
// A file's outcome is PASS when the harness says OK and every subtest passes, of which there is at
// least one, TIMEOUT when the harness timed out or no report came in time, CRASH when the page's
// process died or an exception ended its run, FAIL otherwise: a harness that completes without a
// subtest ran no test of the file (kNoSubtestText says so), which a file whose tests never run
// must be listed for with its reason.
//
// Expected failures, one a line ("#" at the start or after a blank starts a comment, which gives
// the reason):
//   PATH  # reason            the file (or, for a folder "dir/", every file below it) may fail
//   PATH | SUBTEST  # reason  that subtest of the file may fail
// PATH is the test's path without the leading '/' ("dom/x.any.html?1-10"). A file that is not PASS
// fails the run unless a PATH line covers it, or the harness said OK and every subtest that did
// not pass is listed. Listed files and subtests that pass are reported, and fail nothing. The list
// of files run alone (WptHost's --alone) has the same form and is read by the same class.
//
// Failures: nothing here raises but allocation.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veskarind::wpt
{
    enum class HarnessStatus : uint8_t
    {
        Ok = 0,
        Error = 1,
        Timeout = 2,
        PreconditionFailed = 3,
    };

    enum class SubtestStatus : uint8_t
    {
        Pass = 0,
        Fail = 1,
        Timeout = 2,
        NotRun = 3,
        PreconditionFailed = 4,
    };

    struct Subtest
    {
        std::string name;
        SubtestStatus status = SubtestStatus::Fail;
        std::string message;
    };

    struct HarnessReport
    {
        HarnessStatus status = HarnessStatus::Error;
        std::string message;
        std::vector<Subtest> subtests;
    };

    // Reads the report JSON; false with a sentence in error when it is not of the form above.
    bool ParseHarnessReport(std::string_view json, HarnessReport& report, std::string& error);
    // The report as one line of JSON of the same form (every control character escaped).
    std::string HarnessReportToJson(const HarnessReport& report);
    // JSON string syntax for text (quotes included).
    std::string JsonQuote(std::string_view text);

    enum class Outcome : uint8_t
    {
        Pass,
        Fail,
        Timeout,
        Crash,
    };
    const char* OutcomeName(Outcome outcome);  // "PASS", "FAIL", "TIMEOUT", "CRASH"

    struct FileResult
    {
        std::string path;  // "/dom/x.html"
        Outcome outcome = Outcome::Fail;
        HarnessReport report;
        bool hasReport = false;
        // Why there is no report, or what ended the run (a load failure, an exception).
        std::string note;

        uint32_t Passed() const;
        // The subtests the file counts for: those reported, and one failing more when the file did
        // not pass without any subtest of its own failing (no report came, the page crashed, the
        // harness erred or timed out after its subtests passed), so that what did not run is never
        // dropped from the totals.
        uint32_t Total() const;
    };

    // Why a file whose harness completed without any subtest failed.
    inline constexpr const char* kNoSubtestText = "the harness completed without running any test";

    // The outcome of a report that arrived.
    Outcome OutcomeOf(const HarnessReport& report);
    // "PASS /dom/x.html 3/3"
    std::string ResultLine(const FileResult& result);

    class Expectations
    {
    public:
        // Reads the file's text; malformed lines are kept in problems ("Line N: ...").
        void Parse(std::string_view text);
        const std::vector<std::string>& Problems() const noexcept { return m_problems; }

        // Whether a PATH line (the file's or one of its folders') lists the file.
        bool ListsFile(std::string_view path) const;
        // Whether the file's subtest is listed.
        bool ListsSubtest(std::string_view path, std::string_view subtest) const;
        // Whether the file names a PATH line of its own (not a folder's).
        bool ListsFileItself(std::string_view path) const;

    private:
        std::set<std::string, std::less<>> m_files;
        std::set<std::string, std::less<>> m_folders;
        std::map<std::string, std::set<std::string, std::less<>>, std::less<>> m_subtests;
        std::vector<std::string> m_problems;
    };

    // What the run of all files says against the expectations.
    struct RunSummary
    {
        uint64_t files = 0;
        uint64_t passed = 0;
        uint64_t total = 0;
        // Lines about files that failed without being listed (with their unlisted subtests).
        std::vector<std::string> unexpected;
        // Lines about listed files and subtests that pass now.
        std::vector<std::string> listedPasses;
        bool Succeeded() const { return unexpected.empty(); }
    };

    // Adds one file's result. The path in expectations is the result's path without its leading '/'.
    void AddResult(RunSummary& summary, const FileResult& result, const Expectations& expectations);
    // What the result says against the expectations: "Unexpected FAIL: path" and the subtests that
    // failed unlisted, each with its message; empty when the result is as expected.
    std::string UnexpectedLine(const FileResult& result, const Expectations& expectations);

    // A file run alone bounds the machine's clock, not the engine's work: a busy machine can miss
    // its bound now and then. It is run up to kAloneRuns times and counts as its first run that meets
    // the expectations (or its last run); each run that did not is said through say, with what it
    // got, so that the figures stay in the output.
    inline constexpr int kAloneRuns = 3;
    FileResult RunAloneFile(const std::function<FileResult()>& run, const Expectations& expectations,
                            const std::function<void(const std::string&)>& say);
    // "WPT: <passed> of <total> subtests pass in <files> files"
    std::string SummaryLine(const RunSummary& summary);
}
