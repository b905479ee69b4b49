/*
 * Turns a page's JSON report into a checked structure, derives the file's outcome and counts from
 * it, and compares them with the list of expected failures. The expectations have to be parsed
 * before results are added, because each result is judged once, as it comes in. The comparison
 * yields text, and an empty string means nothing unexpected; both the summary's verdict and the
 * repeated runs of a lone file rest on that. Paths lose their leading slashes on both sides, so
 * that list entries and results meet in the same form.
 */
#include "veskarind/wpt/WptResults.h"

#include "core/Exception.h"
#include "core/json/Reader.h"
#include "veskarind/wpt/WptText.h"

namespace veskarind::wpt
{
    namespace
    {
        // A report larger than this is refused rather than held.
        constexpr size_t kLargestReport = size_t{64} << 20;

        std::string StdOf(const core::String& text)
        {
            return std::string(text.Data(), text.Length());
        }

        // A whole number in 0..limit.
        bool ReadCode(const core::json::Value* value, int64_t limit, int64_t& code)
        {
            if (value == nullptr)
                return false;
            if (value->IsInteger())
                code = value->AsInteger();
            else if (value->IsDouble())
            {
                const double number = value->AsDouble();
                // The negated range test also refuses NaN, and it runs before the cast because
                // converting a double outside int64_t's range is undefined. The cast then exposes
                // fractions: 2.0 gives 2 and is taken, 2.5 gives 2, which differs, and is refused.
                if (!(number >= 0 && number <= static_cast<double>(limit)) || number != static_cast<double>(static_cast<int64_t>(number)))
                    return false;
                code = static_cast<int64_t>(number);
            }
            else
                return false;
            // Integers get their range check here; with a limit of 3, a 4 or a -1 is refused.
            return code >= 0 && code <= limit;
        }

        // A string, or nothing for null or an absent member; false for other kinds.
        bool ReadText(const core::json::Value* value, std::string& text)
        {
            // The report script sends null for a missing message, so null and an absent member
            // both read as empty text.
            if (value == nullptr || value->IsNull())
            {
                text.clear();
                return true;
            }
            if (!value->IsString())
                return false;
            text = StdOf(value->AsString());
            return true;
        }

        const char* SubtestStatusName(SubtestStatus status)
        {
            switch (status)
            {
            case SubtestStatus::Pass: return "PASS";
            case SubtestStatus::Fail: return "FAIL";
            case SubtestStatus::Timeout: return "TIMEOUT";
            case SubtestStatus::NotRun: return "NOTRUN";
            case SubtestStatus::PreconditionFailed: return "PRECONDITION_FAILED";
            }
            // Reached only by a value outside the enumerators; it then reads as a failure rather
            // than as a pass.
            return "FAIL";
        }

        const char* HarnessStatusName(HarnessStatus status)
        {
            switch (status)
            {
            case HarnessStatus::Ok: return "OK";
            case HarnessStatus::Error: return "ERROR";
            case HarnessStatus::Timeout: return "TIMEOUT";
            case HarnessStatus::PreconditionFailed: return "PRECONDITION_FAILED";
            }
            return "ERROR";
        }

        // One line of a message: the first line, shortened.
        std::string Brief(std::string_view text)
        {
            // Without a line break find gives npos, and substr keeps the whole text. The limit
            // counts bytes: a first line of 250 becomes 200 and three dots.
            text = text.substr(0, text.find('\n'));
            std::string brief(text.substr(0, 200));
            if (text.size() > 200)
                brief += "...";
            return brief;
        }
    }

    bool ParseHarnessReport(std::string_view json, HarnessReport& report, std::string& error)
    {
        // Starts from a fresh report so that nothing of an earlier one survives. After a failure
        // the report may hold the parts read before the fault, so callers go by the return value.
        report = HarnessReport();
        // Checked before parsing, so an oversized text never costs the memory of a parsed tree.
        // Exactly 64 MiB still passes.
        if (json.size() > kLargestReport)
        {
            error = "The report is larger than 64 MiB";
            return false;
        }
        core::json::Value root;
        try
        {
            root = core::json::ParseJson(CoreView(json));
        }
        catch (const core::Exception&)
        {
            error = "The report is not JSON";
            return false;
        }
        if (!root.IsObject())
        {
            error = "The report is not a JSON object";
            return false;
        }
        int64_t code = 0;
        // The limit is the last HarnessStatus value, which makes the cast below always give a
        // named enumerator.
        if (!ReadCode(root.Find("status"), 3, code))
        {
            error = "The report's status is not a harness status";
            return false;
        }
        report.status = static_cast<HarnessStatus>(code);
        if (!ReadText(root.Find("message"), report.message))
        {
            error = "The report's message is not text";
            return false;
        }
        const core::json::Value* tests = root.Find("tests");
        // An empty list is accepted here; OutcomeOf is what turns a report without subtests into a
        // failure.
        if (tests == nullptr || !tests->IsArray())
        {
            error = "The report has no list of tests";
            return false;
        }
        for (const core::json::Value& test : tests->AsArray())
        {
            Subtest subtest;
            if (!test.IsObject())
            {
                error = "A test of the report is not a JSON object";
                return false;
            }
            const core::json::Value* name = test.Find("name");
            // The name is read before the status and the message, so that their errors can say
            // which test they mean. An empty name is allowed.
            if (name == nullptr || !name->IsString())
            {
                error = "A test of the report has no name";
                return false;
            }
            subtest.name = StdOf(name->AsString());
            // Subtests have one code more than the harness, hence 4 and not 3; the two limits must
            // follow their enums.
            if (!ReadCode(test.Find("status"), 4, code))
            {
                error = "The test \"" + Brief(subtest.name) + "\" has no subtest status";
                return false;
            }
            subtest.status = static_cast<SubtestStatus>(code);
            if (!ReadText(test.Find("message"), subtest.message))
            {
                error = "The test \"" + Brief(subtest.name) + "\" has a message that is not text";
                return false;
            }
            // Appended only once all its members have been read, so the list never holds a
            // half-filled subtest.
            report.subtests.push_back(std::move(subtest));
        }
        return true;
    }

    std::string JsonQuote(std::string_view text)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out = "\"";
        for (char c : text)
        {
            // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20
            // test. As unsigned they miss it, and UTF-8 text is copied unchanged.
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += c;
            }
            else if (u < 0x20 || u == 0x7F)
            {
                out += "\\u00";
                out += digits[u >> 4];
                out += digits[u & 15];
            }
            else
                out += c;
        }
        out += '"';
        return out;
    }

    std::string HarnessReportToJson(const HarnessReport& report)
    {
        // Statuses are written as their enum numbers, the codes ParseHarnessReport reads back. An
        // empty message is written as "" and not null; both read back as empty text.
        std::string json = "{\"status\":" + std::to_string(static_cast<int>(report.status)) +
                           ",\"message\":" + JsonQuote(report.message) + ",\"tests\":[";
        for (size_t i = 0; i < report.subtests.size(); ++i)
        {
            const Subtest& subtest = report.subtests[i];
            if (i > 0)
                json += ',';
            json += "{\"name\":" + JsonQuote(subtest.name) + ",\"status\":" +
                    std::to_string(static_cast<int>(subtest.status)) + ",\"message\":" + JsonQuote(subtest.message) + "}";
        }
        json += "]}";
        return json;
    }

    const char* OutcomeName(Outcome outcome)
    {
        switch (outcome)
        {
        case Outcome::Pass: return "PASS";
        case Outcome::Fail: return "FAIL";
        case Outcome::Timeout: return "TIMEOUT";
        case Outcome::Crash: return "CRASH";
        }
        return "FAIL";
    }

    uint32_t FileResult::Passed() const
    {
        uint32_t passed = 0;
        for (const Subtest& subtest : report.subtests)
            passed += subtest.status == SubtestStatus::Pass ? 1 : 0;
        return passed;
    }

    uint32_t FileResult::Total() const
    {
        const uint32_t reported = static_cast<uint32_t>(report.subtests.size());
        // Three passes out of three with a TIMEOUT outcome give 3/4, and a run without a report
        // gives 0/1. Two passes out of three stay 2/3, because the failing subtest already shows
        // in the count.
        return outcome != Outcome::Pass && Passed() == reported ? reported + 1 : reported;
    }

    Outcome OutcomeOf(const HarnessReport& report)
    {
        // Tested first, since a timed-out harness is also not Ok and would otherwise come out as a
        // plain failure.
        if (report.status == HarnessStatus::Timeout)
            return Outcome::Timeout;
        // A harness that completed without a single subtest ran no test of the file: the file's
        // test never ran (the harness completed before it), which is no pass.
        if (report.status != HarnessStatus::Ok || report.subtests.empty())
            return Outcome::Fail;
        // Any status but Pass fails the file, so subtests that timed out or never ran count
        // against it too.
        for (const Subtest& subtest : report.subtests)
            if (subtest.status != SubtestStatus::Pass)
                return Outcome::Fail;
        return Outcome::Pass;
    }

    std::string ResultLine(const FileResult& result)
    {
        return std::string(OutcomeName(result.outcome)) + " " + result.path + " " + std::to_string(result.Passed()) +
               "/" + std::to_string(result.Total());
    }

    void Expectations::Parse(std::string_view text)
    {
        // Line numbers start again with each call, while entries and problems add to those of
        // earlier calls.
        uint64_t number = 0;
        while (!text.empty())
        {
            // Counted before blank and comment lines are skipped, so that a problem names the line
            // as an editor shows it.
            ++number;
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // A last line without a line break leaves the rest empty, which ends the loop.
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            // A comment starts at a "#" after a blank (a variant's fragment is part of the path).
            size_t hash = line.find('#');
            // In "dom/x.html#frag # slow" the "#" at index 10 follows a letter and is passed over;
            // the one at 16 follows a blank and starts the reason. A "#" at index 0 also starts a
            // comment.
            while (hash != std::string_view::npos && hash > 0 && line[hash - 1] != ' ' && line[hash - 1] != '\t')
                hash = line.find('#', hash + 1);
            // Worked out before line is cut, because hash is an index into the uncut line.
            const bool hasReason = hash != std::string_view::npos && !TrimBlanks(line.substr(hash + 1)).empty();
            line = TrimBlanks(line.substr(0, hash));
            if (line.empty())
                continue;
            // Only noted as a problem: the entry itself is still read and takes effect.
            if (!hasReason)
                m_problems.push_back("Line " + std::to_string(number) + ": an entry needs its reason after \"#\"");
            // The first bar ends the path; a subtest's name may hold more.
            const size_t bar = line.find('|');
            std::string_view path = TrimBlanks(line.substr(0, bar));
            // A path written with its leading slash thus matches as well. A lone "/" ends up empty
            // and is reported as having no path.
            while (!path.empty() && path.front() == '/')
                path.remove_prefix(1);
            if (path.empty())
            {
                m_problems.push_back("Line " + std::to_string(number) + ": no path");
                continue;
            }
            // The bar decides first, so a line with one never covers the whole file. Without a
            // bar, a trailing slash makes the entry a folder, and that slash stays in the stored
            // text.
            if (bar != std::string_view::npos)
            {
                const std::string_view subtest = TrimBlanks(line.substr(bar + 1));
                if (subtest.empty())
                    m_problems.push_back("Line " + std::to_string(number) + ": no subtest after \"|\"");
                else
                    m_subtests[std::string(path)].insert(std::string(subtest));
            }
            else if (path.back() == '/')
                m_folders.insert(std::string(path));
            else
                m_files.insert(std::string(path));
        }
    }

    bool Expectations::ListsFileItself(std::string_view path) const
    {
        // The set's transparent comparison lets the view be looked up without building a string.
        return m_files.find(path) != m_files.end();
    }

    bool Expectations::ListsFile(std::string_view path) const
    {
        if (ListsFileItself(path))
            return true;
        // Tries each parent folder from the top: "dom/nodes/x.html" looks up "dom/" and then
        // "dom/nodes/". The slash is part of the key, so a "dom/" entry does not cover
        // "domparsing/x.html". The path must come without its leading slash, as Parse stores it.
        for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            if (m_folders.find(path.substr(0, slash + 1)) != m_folders.end())
                return true;
        return false;
    }

    bool Expectations::ListsSubtest(std::string_view path, std::string_view subtest) const
    {
        const auto found = m_subtests.find(path);
        // Names must match exactly, and only lines for this very path count; an entry for the file
        // or its folder is ListsFile's concern.
        return found != m_subtests.end() && found->second.find(subtest) != found->second.end();
    }

    void AddResult(RunSummary& summary, const FileResult& result, const Expectations& expectations)
    {
        std::string_view path = result.path;
        while (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        // Counted before the expectations are consulted, so expected failures still lower the pass
        // figure.
        ++summary.files;
        summary.passed += result.Passed();
        summary.total += result.Total();

        if (result.outcome == Outcome::Pass)
        {
            // A folder's entry is not reported here, since one passing file does not show that the
            // others below it pass.
            if (expectations.ListsFileItself(path))
                summary.listedPasses.push_back("Listed as failing, passes now: " + std::string(path));
        }
        // Runs for failed files as well: a listed subtest may pass while another in the same file
        // still fails.
        for (const Subtest& subtest : result.report.subtests)
            if (subtest.status == SubtestStatus::Pass && expectations.ListsSubtest(path, subtest.name))
                summary.listedPasses.push_back("Listed as failing, passes now: " + std::string(path) + " | " + subtest.name);
        std::string line = UnexpectedLine(result, expectations);
        // The verdict is whether this list is empty, so even an empty line in it would fail the
        // run.
        if (!line.empty())
            summary.unexpected.push_back(std::move(line));
    }

    std::string UnexpectedLine(const FileResult& result, const Expectations& expectations)
    {
        std::string_view path = result.path;
        while (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        // An entry for the file or a folder above it excuses whatever ended the run, including a
        // crash or a timeout.
        if (result.outcome == Outcome::Pass || expectations.ListsFile(path))
            return std::string();

        std::string line = "Unexpected " + std::string(OutcomeName(result.outcome)) + ": " + std::string(path);
        // With no subtests there is nothing a subtest entry could excuse, so only a path entry
        // covers this case. It needs its own branch because the loop at the end would find no
        // failure and return an empty string.
        if (result.hasReport && result.report.status == HarnessStatus::Ok && result.report.subtests.empty())
            return line + " (" + kNoSubtestText + ")";
        // Subtest entries are not consulted here: when the harness itself failed or sent nothing,
        // listed subtests cannot account for what did not run.
        if (!result.hasReport || result.report.status != HarnessStatus::Ok)
        {
            if (result.hasReport)
                line += " (harness " + std::string(HarnessStatusName(result.report.status)) +
                        (result.report.message.empty() ? std::string() : ": " + Brief(result.report.message)) + ")";
            else if (!result.note.empty())
            {
                line += " (" + Brief(result.note) + ")";
                // The host's account of a run without a report follows its first line.
                const size_t account = result.note.find('\n');
                // Brief kept only the note's first line; the lines below it follow in full, each
                // indented by two blanks. A line break at the very end adds no empty line.
                if (account != std::string::npos)
                    for (std::string_view rest = std::string_view(result.note).substr(account + 1); !rest.empty();)
                    {
                        const size_t end = rest.find('\n');
                        line += "\n  " + std::string(rest.substr(0, end));
                        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                    }
            }
            return line;
        }
        // The heading is already in line, so this flag tells whether anything belongs below it. If
        // B and C fail and only B is listed, the text names C alone; with both listed the result
        // is empty and the file counts as expected.
        bool any = false;
        for (const Subtest& subtest : result.report.subtests)
        {
            if (subtest.status == SubtestStatus::Pass || expectations.ListsSubtest(path, subtest.name))
                continue;
            any = true;
            line += "\n  " + std::string(SubtestStatusName(subtest.status)) + " " + subtest.name +
                    (subtest.message.empty() ? std::string() : ": " + Brief(subtest.message));
        }
        return any ? line : std::string();
    }

    FileResult RunAloneFile(const std::function<FileResult()>& run, const Expectations& expectations,
                            const std::function<void(const std::string&)>& say)
    {
        // The loop has no condition of its own: it ends with the first run that meets the
        // expectations, or with run number kAloneRuns. The callable must therefore stand being
        // called several times.
        for (int attempt = 1;; ++attempt)
        {
            FileResult result = run();
            const std::string line = UnexpectedLine(result, expectations);
            // A miss on the last run is returned without going through say, so with three runs say
            // is called at most twice. The caller can get that last line from the returned result
            // with UnexpectedLine.
            if (line.empty() || attempt == kAloneRuns)
                return result;
            say("Run " + std::to_string(attempt) + " of " + std::to_string(kAloneRuns) + " of a file run alone missed: " +
                line + "\n  (it bounds the machine's clock: it runs again, and passes if one of its runs passes)");
        }
    }

    std::string SummaryLine(const RunSummary& summary)
    {
        // The total includes the failing one that Total adds: a file with 3/3 and one without a
        // report, 0/1, give "WPT: 3 of 4 subtests pass in 2 files".
        return "WPT: " + std::to_string(summary.passed) + " of " + std::to_string(summary.total) +
               " subtests pass in " + std::to_string(summary.files) + " files";
    }
}
