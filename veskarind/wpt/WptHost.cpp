// WptHost.exe: runs web-platform-tests files in the application's own pages (tools/run-wpt starts it).
//
//   WptHost.exe --root DIR [--jobs N] [--expected FILE] [--alone FILE] [--shard K/N] [--timeout-ms N]
//               [--list] [--dedicated-workers] [--webgl] [--stale-fails] [--engine-assets DIR] [PATH...]
//
// --webgl runs the WebGL conformance suite's pages instead, as its test lists name them, each in
// a frame of the runner's harness page (WptWebGL.h).
// --list prints the tests (their paths, " long" after those with the long limit) and runs none.
// --timeout-ms sets the harness's normal time limit (10 s; "timeout=long" tests get six times it).
// --alone FILE names the files that bound the wall clock more tightly than a machine shared with
// other work keeps (one a line, as the expected failures: "PATH  # why", PATH a file with all its
// variants, or a folder "dir/"): a run without --shard runs them last, one at a time, after every
// other file has finished and its host has ended, so that nothing else of the run competes with
// them, each up to three times until one of its runs passes (each run that missed is printed); a
// shard run leaves them out (CTest runs them in a test of their own that runs alone).
// --stale-fails fails the run when a listed file or subtest passes now, so that a run of the whole
// share keeps the expected failures current (a shard reports such entries and goes on).
// --engine-assets DIR names the engine assets folder whose fonts the pages measure and draw with, as
// the application's do (default: the build's EngineAssets, two folders above this program).
// --test-crash-at PATH makes the host that runs PATH crash, for the runner's own tests.
//
// The coordinator lists the tests below the paths (WptTests.h), serves the root (WptServer.h) and
// starts N host processes of this program ("--worker"), each running one file after another in a
// fresh page (WptPageRun.h). A host that dies fails the file it was running as CRASH and a new one
// takes the next file; one that stops answering is ended and its file is a TIMEOUT. It prints
// "OUTCOME PATH PASSED/TOTAL" for each file in the listing's order, then what the expected
// failures say, and last "WPT: ...". The exit code is 0 when every file passed or failed as
// listed, 1 when one failed otherwise (or, with --stale-fails, a listed one passed), 2 when the run
// could not be made.
//
// The worker protocol, one line each way: "RUN TIMEOUT-MS URL PATH" in, and
// "WPT-RESULT OUTCOME<TAB>NOTE<TAB>REPORT" out (NOTE a JSON string, REPORT the report's JSON or
// empty). A worker whose page passed its limit first writes "WPT-STALL ACCOUNT" (a JSON string:
// what the page was waiting for), so that a host that then hangs ending the page, and is ended
// for it, still has its account in the file's note. Every other line a worker writes is passed over.

#include "core/Exception.h"
#include "core/WideString.h"
#include "core/Windows.h"
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include "core/json/Reader.h"
#include "veskarind/wpt/WptFiles.h"
#include "veskarind/wpt/WptFonts.h"
#include "veskarind/wpt/WptHandlers.h"
#include "veskarind/wpt/WptText.h"
#include "veskarind/wpt/WptPageRun.h"
#include "veskarind/wpt/WptResults.h"
#include "veskarind/wpt/WptServer.h"
#include "veskarind/wpt/WptTests.h"
#include "veskarind/wpt/WptWebGL.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace veskarind::wpt;

    // The harness's own limits; the host waits a little longer so that the harness's TIMEOUT,
    // with its partial results, arrives first.
    constexpr uint32_t kNormalTimeoutMs = 10000;
    constexpr uint32_t kLongTimeoutFactor = 6;
    // Past twice its file's limit (the load's allowance and the harness's) and this much, a host is
    // taken for hung.
    constexpr uint32_t kHungHostMs = 60000;

    void PrintLine(const std::string& line)
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    std::wstring Wide(std::string_view text)
    {
        const core::WideString wide = core::Utf8ToUtf16(CoreView(text));
        return std::wstring(wide.Data(), wide.Length());
    }

    std::string Narrow(const wchar_t* text)
    {
        const core::String narrow = core::Utf16ToUtf8(text);
        return std::string(narrow.Data(), narrow.Length());
    }

    // ---- the worker side ------------------------------------------------------------------

    std::string ResultMessage(const FileResult& result)
    {
        return "WPT-RESULT " + std::string(OutcomeName(result.outcome)) + "\t" + JsonQuote(result.note) + "\t" +
               (result.hasReport ? HarnessReportToJson(result.report) : std::string());
    }

    int RunWorker(const std::string& crashAt, const std::string& engineAssets)
    {
        // One font cache for the process; each page's load copies it.
        EngineFonts fonts(engineAssets.empty() ? EngineFonts::DefaultFolder() : engineAssets);
        PageRunner runner;
        runner.fontCache = &fonts.Cache();
        runner.onStall = [](const std::string& account) { PrintLine("WPT-STALL " + JsonQuote(account)); };
        std::string line;
        while (std::getline(std::cin, line))
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // "RUN TIMEOUT URL PATH"
            const size_t first = line.find(' ');
            const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
            const size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
            if (line.compare(0, first, "RUN") != 0 || third == std::string::npos)
                continue;
            const uint32_t timeout = static_cast<uint32_t>(std::strtoul(line.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
            const std::string url = line.substr(second + 1, third - second - 1);
            const std::string path = line.substr(third + 1);
            if (!crashAt.empty() && path == crashAt)
                *static_cast<volatile int*>(nullptr) = 1;
            PrintLine(ResultMessage(runner.Run(url, path, timeout)));
        }
        return 0;
    }

    // ---- the coordinator side ---------------------------------------------------------------

    bool OutcomeFromName(std::string_view name, Outcome& outcome)
    {
        for (Outcome candidate : {Outcome::Pass, Outcome::Fail, Outcome::Timeout, Outcome::Crash})
            if (name == OutcomeName(candidate))
            {
                outcome = candidate;
                return true;
            }
        return false;
    }

    // The text of a JSON string; false when it is not one.
    bool ReadJsonString(std::string_view quoted, std::string& text)
    {
        try
        {
            const core::json::Value value = core::json::ParseJson(CoreView(quoted));
            if (!value.IsString())
                return false;
            text.assign(value.AsString().Data(), value.AsString().Length());
            return true;
        }
        catch (const core::Exception&)
        {
            return false;
        }
    }

    // Reads a worker's answer line back into a result; false when it is malformed.
    bool ParseResultMessage(std::string_view line, FileResult& result)
    {
        constexpr std::string_view prefix = "WPT-RESULT ";
        if (line.substr(0, prefix.size()) != prefix)
            return false;
        line.remove_prefix(prefix.size());
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || !OutcomeFromName(line.substr(0, tab1), result.outcome))
            return false;
        if (!ReadJsonString(line.substr(tab1 + 1, tab2 - tab1 - 1), result.note))
            return false;
        const std::string_view report = line.substr(tab2 + 1);
        if (!report.empty())
        {
            std::string error;
            if (!ParseHarnessReport(report, result.report, error))
                return false;
            result.hasReport = true;
        }
        return true;
    }

    // One host process with pipes to its input and from its output.
    class Worker
    {
        static constexpr int kStartAttempts = 3;

    public:
        Worker(const std::wstring& program, const std::string& arguments)
        {
            // A process started meanwhile on another thread would inherit this one's pipe ends and
            // keep them open after this one ended.
            static std::mutex starting;
            std::lock_guard<std::mutex> startingLock(starting);
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
            if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0) || !CreatePipe(&outputRead, &outputWrite, &inherit, 0))
                throw core::Exception(core::StringView("The pipes to a host process could not be made"));
            SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
            HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                     nullptr);
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = inputRead;
            startup.hStdOutput = outputWrite;
            startup.hStdError = nul != INVALID_HANDLE_VALUE ? nul : outputWrite;
            std::wstring command = L"\"" + program + L"\" " + Wide(arguments);
            PROCESS_INFORMATION process{};
            // Under a heavy load Wine now and then fails to start a process at all; that is no outcome
            // of the file the host would run, so the start is tried again a few times before the file
            // counts as a crash.
            BOOL started = FALSE;
            DWORD error = 0;
            for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt)
            {
                if (attempt > 0)
                    Sleep(250 * attempt);
                started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                         nullptr, nullptr, &startup, &process);
                if (!started)
                    error = GetLastError();
            }
            CloseHandle(inputRead);
            CloseHandle(outputWrite);
            if (nul != INVALID_HANDLE_VALUE)
                CloseHandle(nul);
            if (!started)
            {
                CloseHandle(inputWrite);
                CloseHandle(outputRead);
                const std::string text = "A host process could not be started in " + std::to_string(kStartAttempts) +
                                         " attempts (the last failed with error " + std::to_string(error) + ")";
                throw core::Exception(core::StringView(text.data(), text.data() + text.size()));
            }
            CloseHandle(process.hThread);
            m_process = process.hProcess;
            m_input = inputWrite;
            m_output = outputRead;
            m_reader = std::thread([this] { ReadLines(); });
        }

        ~Worker()
        {
            Stop();
            m_reader.join();
            CloseHandle(m_output);
            CloseHandle(m_process);
        }

        bool Send(const std::string& line)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stall.clear();
            }
            const std::string text = line + "\n";
            DWORD written = 0;
            return m_input != nullptr && WriteFile(m_input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                   written == text.size();
        }

        enum class Answer
        {
            Line,
            Ended,
            TimedOut,
        };

        // The next "WPT-RESULT" line, the end of the process's output, or the time-out.
        Answer NextResult(uint32_t milliseconds, std::string& line)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const bool ready = m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                  [this] { return !m_lines.empty() || m_ended; });
            if (!m_lines.empty())
            {
                line = std::move(m_lines.front());
                m_lines.pop_front();
                return Answer::Line;
            }
            return ready ? Answer::Ended : Answer::TimedOut;
        }

        // The account of the last "WPT-STALL" line since the last Send; empty when none came.
        std::string StallAccount()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::string account;
            if (!m_stall.empty() && !ReadJsonString(m_stall, account))
                account = "(the host's account was malformed)";
            return account;
        }

        // The process's exit code once it ended (waiting up to 5 s); STILL_ACTIVE when it has not.
        uint32_t ExitCode()
        {
            WaitForSingleObject(m_process, 5000);
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(m_process, &code);
            return code;
        }

        // Ends the process and closes its input.
        void Stop()
        {
            if (m_input != nullptr)
            {
                CloseHandle(m_input);
                m_input = nullptr;
            }
            if (WaitForSingleObject(m_process, 2000) != WAIT_OBJECT_0)
            {
                TerminateProcess(m_process, 3);
                WaitForSingleObject(m_process, 10000);
            }
        }

    private:
        // A thread entry: nothing may leave it.
        void ReadLines()
        {
            std::string pending;
            char buffer[65536];
            for (;;)
            {
                DWORD count = 0;
                if (!ReadFile(m_output, buffer, sizeof buffer, &count, nullptr) || count == 0)
                    break;
                try
                {
                    pending.append(buffer, count);
                    size_t end;
                    while ((end = pending.find('\n')) != std::string::npos)
                    {
                        std::string line = pending.substr(0, end);
                        pending.erase(0, end + 1);
                        if (!line.empty() && line.back() == '\r')
                            line.pop_back();
                        if (line.compare(0, 10, "WPT-STALL ") == 0)
                        {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_stall = line.substr(10);
                            continue;
                        }
                        if (line.compare(0, 11, "WPT-RESULT ") != 0)
                            continue;
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_lines.push_back(std::move(line));
                        m_changed.notify_all();
                    }
                }
                catch (...)
                {
                    break;
                }
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        }

        HANDLE m_process = nullptr;
        HANDLE m_input = nullptr;
        HANDLE m_output = nullptr;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::deque<std::string> m_lines;
        std::string m_stall;
        bool m_ended = false;
        std::thread m_reader;
    };

    struct Options
    {
        std::string root;
        std::string expected;
        std::string alone;
        uint32_t jobs = 1;
        uint32_t shard = 0;
        uint32_t shards = 1;
        bool sharded = false;
        std::vector<std::string> paths;
        uint32_t timeoutMs = kNormalTimeoutMs;
        bool worker = false;
        bool list = false;
        bool staleFails = false;
        // Only the dedicated-worker forms of the .any.js tests.
        bool dedicatedWorkers = false;
        // The WebGL conformance pages of the suite's test lists.
        bool webgl = false;
        bool webgl2 = false; // the pages listed for WebGL 2.0.0
        std::string crashAt;
        std::string engineAssets;
    };

    bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string argument = Narrow(argv[i]);
            auto value = [&](std::string& out) {
                if (i + 1 >= argc)
                {
                    error = "The option " + argument + " needs a value";
                    return false;
                }
                out = Narrow(argv[++i]);
                return true;
            };
            std::string text;
            if (argument == "--worker")
                options.worker = true;
            else if (argument == "--list")
                options.list = true;
            else if (argument == "--stale-fails")
                options.staleFails = true;
            else if (argument == "--dedicated-workers")
                options.dedicatedWorkers = true;
            else if (argument == "--webgl")
                options.webgl = true;
            else if (argument == "--webgl2")
                options.webgl = options.webgl2 = true;
            else if (argument == "--test-crash-at")
            {
                if (!value(options.crashAt))
                    return false;
            }
            else if (argument == "--timeout-ms")
            {
                if (!value(text))
                    return false;
                const unsigned long timeout = std::strtoul(text.c_str(), nullptr, 10);
                if (timeout < 100 || timeout > 3600000)
                {
                    error = "The time limit must be between 100 and 3600000 milliseconds";
                    return false;
                }
                options.timeoutMs = static_cast<uint32_t>(timeout);
            }
            else if (argument == "--engine-assets")
            {
                if (!value(options.engineAssets))
                    return false;
            }
            else if (argument == "--root")
            {
                if (!value(options.root))
                    return false;
            }
            else if (argument == "--expected")
            {
                if (!value(options.expected))
                    return false;
            }
            else if (argument == "--alone")
            {
                if (!value(options.alone))
                    return false;
            }
            else if (argument == "--jobs")
            {
                if (!value(text))
                    return false;
                const unsigned long jobs = std::strtoul(text.c_str(), nullptr, 10);
                if (jobs < 1 || jobs > 64)
                {
                    error = "The number of jobs must be between 1 and 64";
                    return false;
                }
                options.jobs = static_cast<uint32_t>(jobs);
            }
            else if (argument == "--shard")
            {
                if (!value(text))
                    return false;
                unsigned long shard = 0, shards = 0;
                const size_t slash = text.find('/');
                if (slash != std::string::npos)
                {
                    shard = std::strtoul(text.substr(0, slash).c_str(), nullptr, 10);
                    shards = std::strtoul(text.substr(slash + 1).c_str(), nullptr, 10);
                }
                if (shards < 1 || shard >= shards)
                {
                    error = "The shard must be given as K/N with K below N";
                    return false;
                }
                options.shard = static_cast<uint32_t>(shard);
                options.shards = static_cast<uint32_t>(shards);
                options.sharded = true;
            }
            else if (argument.compare(0, 2, "--") == 0)
            {
                error = "Unknown option " + argument;
                return false;
            }
            else
                options.paths.push_back(argument);
        }
        if (!options.worker && options.root.empty())
        {
            error = "Give the web-platform-tests folder with --root";
            return false;
        }
        return true;
    }

    int RunCoordinator(const Options& options)
    {
        if (!IsFolder(options.root))
        {
            PrintLine("The web-platform-tests folder " + options.root + " does not exist.");
            return 2;
        }
        // An empty path is no list; a list that cannot be read stops the run, named by what it is.
        const auto readList = [](const std::string& path, const std::string& what, Expectations& list) {
            if (path.empty())
                return true;
            std::string text;
            if (!ReadFileBytes(path, text))
            {
                PrintLine("The " + what + " " + path + " cannot be read.");
                return false;
            }
            list.Parse(text);
            return true;
        };
        Expectations expectations;
        // The same form as the expected failures: a PATH line lists a file, "dir/" every file below.
        Expectations alone;
        if (!readList(options.expected, "expected-failures file", expectations) ||
            !readList(options.alone, "file of files run alone", alone))
            return 2;
        // By the file: a variant's query or fragment is left off.
        const auto runsAlone = [&alone](const TestEntry& test) {
            std::string_view file = std::string_view(test.path).substr(0, test.path.find_first_of("?#"));
            while (!file.empty() && file.front() == '/')
                file.remove_prefix(1);
            return alone.ListsFile(file);
        };
        TestListing listing = options.webgl ? ListWebGLTests(options.root, options.paths, options.webgl2)
                                            : ListTests(options.root, options.paths, options.dedicatedWorkers);
        std::vector<TestEntry> tests;
        for (size_t i = 0; i < listing.tests.size(); ++i)
            if (i % options.shards == options.shard && !(options.sharded && runsAlone(listing.tests[i])))
                tests.push_back(std::move(listing.tests[i]));

        if (options.list)
        {
            for (const TestEntry& test : tests)
                PrintLine(test.path + (test.longTimeout ? " long" : ""));
            for (const std::string& problem : listing.problems)
                PrintLine(problem + ".");
            return listing.problems.empty() ? 0 : 2;
        }

        WptServer server(options.root);
        AddProjectHandlers(server);
        std::string error;
        if (!server.Start(error))
        {
            PrintLine(error + ".");
            return 2;
        }
        std::string engineAssets = options.engineAssets.empty() ? EngineFonts::DefaultFolder() : options.engineAssets;
        // A closing separator would escape the quote around it on the worker's command line.
        while (engineAssets.size() > 1 && (engineAssets.back() == '\\' || engineAssets.back() == '/'))
            engineAssets.pop_back();
        if (!IsFolder(engineAssets))
        {
            PrintLine("The engine assets folder " + engineAssets +
                      ", whose fonts the pages measure with, does not exist: build the engine assets, or name "
                      "their folder with --engine-assets.");
            return 2;
        }
        const std::string workerArguments =
            "--worker --engine-assets \"" + engineAssets + "\"" +
            (options.crashAt.empty() ? std::string() : " --test-crash-at \"" + options.crashAt + "\"");
        wchar_t programPath[32768];
        const DWORD length = GetModuleFileNameW(nullptr, programPath, 32768);
        const std::wstring program(programPath, length);

        std::vector<FileResult> results(tests.size());
        std::vector<bool> finished(tests.size(), false);
        std::mutex mutex;
        // The files by their place in the listing: those run alone after the others.
        std::vector<size_t> shared, last;
        for (size_t i = 0; i < tests.size(); ++i)
            (runsAlone(tests[i]) ? last : shared).push_back(i);
        const std::vector<size_t>* queue = &shared;
        size_t next = 0, printed = 0;
        RunSummary summary;
        auto finish = [&](size_t index, FileResult result) {
            std::lock_guard<std::mutex> lock(mutex);
            results[index] = std::move(result);
            finished[index] = true;
            while (printed < tests.size() && finished[printed])
            {
                PrintLine(ResultLine(results[printed]));
                AddResult(summary, results[printed], expectations);
                ++printed;
            }
        };
        auto work = [&]() {
            std::unique_ptr<Worker> worker;
            for (;;)
            {
                size_t index;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (next >= queue->size())
                        break;
                    index = (*queue)[next++];
                }
                const TestEntry& test = tests[index];
                auto runOnce = [&]() {
                    // Half as long again as the harness's own limit, so that its TIMEOUT arrives first.
                    const uint32_t harness = options.timeoutMs * (test.longTimeout ? kLongTimeoutFactor : 1);
                    const uint32_t limit = harness + harness / 2;
                    FileResult result;
                    result.path = test.path;
                    try
                    {
                        if (!worker)
                            worker = std::make_unique<Worker>(program, workerArguments);
                        std::string line;
                        Worker::Answer answer = Worker::Answer::Ended;
                        // The URL is one word of the line: spaces in a path travel encoded.
                        std::string url = server.Url(options.webgl ? WebGLHarnessPath(test.path) : test.path);
                        for (size_t at; (at = url.find(' ')) != std::string::npos;)
                            url.replace(at, 1, "%20");
                        if (worker->Send("RUN " + std::to_string(limit) + " " + url + " " + test.path))
                            answer = worker->NextResult(2 * limit + kHungHostMs, line);
                        if (answer == Worker::Answer::Line && ParseResultMessage(line, result))
                            result.path = test.path;
                        else
                        {
                            result.outcome = answer == Worker::Answer::TimedOut ? Outcome::Timeout : Outcome::Crash;
                            result.note = answer == Worker::Answer::TimedOut ? "The host stopped answering"
                                          : answer == Worker::Answer::Line ? "The host's answer was malformed"
                                                                           : "The host process died";
                            if (answer == Worker::Answer::Ended)
                            {
                                char code[16];
                                std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(worker->ExitCode()));
                                result.note += std::string(" with exit code 0x") + code;
                            }
                            const std::string account = worker->StallAccount();
                            if (!account.empty())
                                result.note += ".\n" + account;
                            worker.reset();
                        }
                    }
                    catch (const core::Exception& exception)
                    {
                        result.outcome = Outcome::Crash;
                        const core::String text = exception.Text();
                        result.note.assign(text.Data(), text.Length());
                        worker.reset();
                    }
                    return result;
                };
                // A file run alone runs again when it misses its bound (see RunAloneFile).
                FileResult result = queue == &last
                                        ? RunAloneFile(runOnce, expectations, [](const std::string& line) { PrintLine(line); })
                                        : runOnce();
                finish(index, std::move(result));
            }
        };
        std::vector<std::thread> threads;
        const size_t count = std::min<size_t>(options.jobs, shared.size());
        for (size_t i = 0; i < count; ++i)
            threads.emplace_back(work);
        for (std::thread& thread : threads)
            thread.join();
        // Every other host has ended with its thread: these run one at a time, by themselves.
        queue = &last;
        next = 0;
        work();

        for (const std::string& line : summary.unexpected)
            PrintLine(line);
        for (const std::string& line : summary.listedPasses)
            PrintLine(line);
        for (const std::string& problem : expectations.Problems())
            PrintLine("Expected failures, " + problem);
        for (const std::string& problem : alone.Problems())
            PrintLine("Files run alone, " + problem);
        for (const std::string& problem : listing.problems)
            PrintLine(problem + ".");
        if (options.staleFails && !summary.listedPasses.empty())
            PrintLine(std::to_string(summary.listedPasses.size()) +
                      " listed expected failures pass now: remove them from the expected-failures file.");
        PrintLine(SummaryLine(summary));
        if (!listing.problems.empty() || !expectations.Problems().empty() || !alone.Problems().empty())
            return 2;
        if (options.staleFails && !summary.listedPasses.empty())
            return 1;
        return summary.Succeeded() ? 0 : 1;
    }
}

int main()
{
    // Lines end in "\n" alone, for the driver and the logs on the Linux side.
    _setmode(_fileno(stdout), _O_BINARY);
    try
    {
        // The arguments in UTF-16, so that folder names outside the code page arrive whole.
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        if (argv == nullptr)
        {
            PrintLine("The command line could not be read.");
            return 2;
        }
        Options options;
        std::string error;
        if (!ParseOptions(argc, argv, options, error))
        {
            PrintLine(error + ".");
            PrintLine("Usage: WptHost.exe --root DIR [--jobs N] [--expected FILE] [--alone FILE] [--shard K/N] "
                      "[--timeout-ms N] [--list] [--stale-fails] [--engine-assets DIR] [PATH...]");
            return 2;
        }
        return options.worker ? RunWorker(options.crashAt, options.engineAssets) : RunCoordinator(options);
    }
    catch (const core::Exception& exception)
    {
        const core::String text = exception.Text();
        PrintLine("The run failed: " + std::string(text.Data(), text.Length()));
        return 2;
    }
    catch (const std::exception& exception)
    {
        PrintLine(std::string("The run failed: ") + exception.what());
        return 2;
    }
}
