// WptHost.exe over the fixture folder: the files load through the application's page-load job in
// host processes of their own and run their scripts, the fixture's stand-in harness reports through
// the runner's report script, a host that crashes fails only its file and the next host goes on,
// and the lines and exit codes say what happened.

#include "core/FileStream.h"
#include "core/tests/TestSupport.h"
#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace wpt_host_tests
{
namespace
{
    struct HostRun
    {
        uint32_t exitCode = 0;
        std::string output;
    };

    class WptHostTest : public core::test::TemporaryFolderTest
    {
    protected:
        WptHostTest() : TemporaryFolderTest("wpt") {}

        std::wstring DataFolder()
        {
            wchar_t folder[MAX_PATH + 1];
            const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
            return std::wstring(folder, length) + L"\\data\\wpt";
        }

        HostRun Host(const std::wstring& arguments)
        {
            std::wstring program;
            for (const char* c = WPT_HOST_PROGRAM; *c != 0; ++c)
                program += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
            HostRun run;
            run.exitCode = core::test::RunChildProcess(program, L"\"" + program + L"\" " + arguments, root,
                                                       At("stdout.txt"), At("stderr.txt"));
            const core::String text = core::ReadTextFile(At("stdout.txt"));
            run.output.assign(text.Data(), text.Length());
            std::string::size_type at;
            while ((at = run.output.find('\r')) != std::string::npos)
                run.output.erase(at, 1);
            return run;
        }
    };

    TEST_F(WptHostTest, RunsEachFileInAFreshPageAndSurvivesACrashedHost)
    {
        const std::wstring data = DataFolder();
        // A limit that a busy machine's reports meet with room to spare; only nested.htm waits it out.
        const HostRun run = Host(L"--root \"" + data + L"\\root\" --jobs 2 --timeout-ms 1000 --expected \"" + data +
                             L"\\expected.txt\" --test-crash-at /dom/default.any.html dom/page.html dom/default.any.js "
                             L"dom/plain.window.html deep dom/mixed.html order/late.html");
        EXPECT_EQ(run.exitCode, 2u) << run.output;  // the fixture's expectations have two malformed lines
        // The crash's code is Wine's or Windows' to say.
        std::string output = run.output;
        const size_t died = output.find("The host process died with exit code 0x");
        ASSERT_NE(died, std::string::npos) << output;
        output.erase(died + 21, 26);
        // The file without a report comes with the host's account, indented below it: the
        // scheduler's counters first and, among the process's lines, the page's fetch of the harness.
        const std::string stalled = "Unexpected TIMEOUT: deep/a/b/nested.htm (No report came in time.)\n";
        const size_t account = output.find(stalled);
        ASSERT_NE(account, std::string::npos) << output;
        size_t end = account + stalled.size();
        EXPECT_EQ(output.compare(end, 12, "  Requests: "), 0) << output;
        while (output.compare(end, 2, "  ") == 0)
            end = output.find('\n', end) + 1;
        const std::string told = output.substr(account + stalled.size(), end - account - stalled.size());
        EXPECT_NE(told.find("page: Fetched GET http://127.0.0.1:"), std::string::npos) << told;
        EXPECT_NE(told.find("/resources/testharness.js: 200"), std::string::npos) << told;
        output.erase(account + stalled.size(), end - account - stalled.size());
        EXPECT_EQ(output,
                  "TIMEOUT /deep/a/b/nested.htm 0/1\n"
                  "CRASH /dom/default.any.html 0/1\n"
                  "FAIL /dom/mixed.html 1/4\n"
                  "PASS /dom/page.html#second 1/1\n"
                  "PASS /dom/page.html?first 1/1\n"
                  "PASS /dom/plain.window.html 1/1\n"
                  "PASS /order/late.html 1/1\n"
                  "Unexpected TIMEOUT: deep/a/b/nested.htm (No report came in time.)\n"
                  "Unexpected CRASH: dom/default.any.html (The host process died)\n"
                  "Unexpected FAIL: dom/mixed.html\n"
                  "  FAIL fourth: Error: not listed\n"
                  "Listed as failing, passes now: dom/page.html#second\n"
                  "Expected failures, Line 8: an entry needs its reason after \"#\"\n"
                  "Expected failures, Line 9: no subtest after \"|\"\n"
                  "WPT: 5 of 10 subtests pass in 7 files\n");
    }

    TEST_F(WptHostTest, ShardsListedFailuresAndRunsThatCannotBeMade)
    {
        const std::wstring data = DataFolder();
        core::FileStream(At("expected.txt"), core::FileMode::Write | core::FileMode::Truncate)
            .WriteAll("dom/  # every file may fail\n", 28);
        const HostRun listed = Host(L"--root \"" + data + L"\\root\" --timeout-ms 1000 --shard 1/2 --expected \"" +
                                std::wstring(core::PathName::ToWin32(At("expected.txt")).Data()) + L"\" dom");
        EXPECT_EQ(listed.exitCode, 0u) << listed.output;
        // The second of every two files of the sorted listing.
        EXPECT_EQ(listed.output, "PASS /dom/both.any.html?11-last 1/1\n"
                                 "FAIL /dom/mixed.html 1/4\n"
                                 "PASS /dom/page.html?first 1/1\n"
                                 "WPT: 3 of 6 subtests pass in 3 files\n");

        // A listed entry that passes now fails a run that keeps the list current, and only that run.
        core::FileStream(At("stale.txt"), core::FileMode::Write | core::FileMode::Truncate)
            .WriteAll("dom/page.html?first  # once failed\n", 35);
        const std::wstring stale = L"--root \"" + data + L"\\root\" --timeout-ms 1000 --expected \"" +
                                   std::wstring(core::PathName::ToWin32(At("stale.txt")).Data()) + L"\" dom/page.html";
        const HostRun reported = Host(stale);
        EXPECT_EQ(reported.exitCode, 0u) << reported.output;
        EXPECT_NE(reported.output.find("Listed as failing, passes now: dom/page.html?first\n"), std::string::npos)
            << reported.output;
        const HostRun failed = Host(L"--stale-fails " + stale);
        EXPECT_EQ(failed.exitCode, 1u) << failed.output;
        EXPECT_NE(failed.output.find("1 listed expected failures pass now: remove them from the expected-failures file.\n"),
                  std::string::npos)
            << failed.output;

        // The files run alone: left out of a shard (CTest runs them by themselves), run in a whole
        // run, their lines in the listing's place; the list is read as the expected failures are.
        core::FileStream(At("alone.txt"), core::FileMode::Write | core::FileMode::Truncate)
            .WriteAll("dom/page.html  # bounds the wall clock\n", 39);
        const std::wstring alone = L" --alone \"" + std::wstring(core::PathName::ToWin32(At("alone.txt")).Data()) + L"\"";
        const HostRun shard = Host(L"--root \"" + data + L"\\root\" --timeout-ms 1000 --shard 0/1 dom/page.html "
                                   L"dom/plain.window.html" + alone);
        EXPECT_EQ(shard.exitCode, 0u) << shard.output;
        EXPECT_EQ(shard.output, "PASS /dom/plain.window.html 1/1\n"
                                "WPT: 1 of 1 subtests pass in 1 files\n");
        const HostRun whole = Host(L"--root \"" + data + L"\\root\" --timeout-ms 1000 --jobs 2 dom/page.html "
                                   L"dom/plain.window.html" + alone);
        EXPECT_EQ(whole.exitCode, 0u) << whole.output;
        EXPECT_EQ(whole.output, "PASS /dom/page.html#second 1/1\n"
                                "PASS /dom/page.html?first 1/1\n"
                                "PASS /dom/plain.window.html 1/1\n"
                                "WPT: 3 of 3 subtests pass in 3 files\n");
        core::FileStream(At("alone.txt"), core::FileMode::Write | core::FileMode::Truncate).WriteAll("dom/page.html\n", 14);
        const HostRun unexplained = Host(L"--root \"" + data + L"\\root\" --timeout-ms 1000 dom/page.html" + alone);
        EXPECT_EQ(unexplained.exitCode, 2u) << unexplained.output;
        EXPECT_NE(unexplained.output.find("Files run alone, Line 1: an entry needs its reason after \"#\"\n"),
                  std::string::npos)
            << unexplained.output;
        const HostRun unread = Host(L"--root \"" + data + L"\\root\" --alone \"" +
                                    std::wstring(core::PathName::ToWin32(At("none.txt")).Data()) + L"\" dom/page.html");
        EXPECT_EQ(unread.exitCode, 2u) << unread.output;
        EXPECT_NE(unread.output.find("The file of files run alone "), std::string::npos) << unread.output;

        const HostRun absent = Host(L"--root \"" + data + L"\\no-such-root\" dom");
        EXPECT_EQ(absent.exitCode, 2u);
        EXPECT_NE(absent.output.find("The web-platform-tests folder "), std::string::npos) << absent.output;
        EXPECT_NE(absent.output.find("no-such-root does not exist.\n"), std::string::npos) << absent.output;

        const HostRun missing = Host(L"--root \"" + data + L"\\root\" dom/missing.html");
        EXPECT_EQ(missing.exitCode, 2u);
        EXPECT_EQ(missing.output, "No file or folder dom/missing.html below the root.\n"
                                  "WPT: 0 of 0 subtests pass in 0 files\n");

        for (const wchar_t* bad : {L"--jobs 0 --root x", L"--shard 2/2 --root x", L"--root", L"--frobnicate", L"dom"})
        {
            const HostRun wrong = Host(bad);
            EXPECT_EQ(wrong.exitCode, 2u) << wrong.output;
            EXPECT_NE(wrong.output.find("Usage: WptHost.exe --root DIR"), std::string::npos) << wrong.output;
        }
    }
}
}
