// Two starts of the real program on one user data folder: the first keeps the stores, a later one
// hands its addresses over and ends, so that neither overwrites the other's data.

#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/UserDataHold.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veskarind::test
{
    namespace user_data_hold_tests
    {
    namespace
    {
        // "/write?KEY" stores KEY in local storage and then asks for "/done?KEY"; "/read?A,B" asks
        // for "/report?A=value,B=value" with what local storage holds.
        class StorePages
        {
        public:
            StorePages()
                : server([this](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
                      Route(request, exchange);
                  })
            {
            }

            std::wstring Address(const std::string& path) const
            {
                const std::string url = server.Url(path);
                return std::wstring(url.begin(), url.end());
            }

            // Whether the page asked for the target within 30 s.
            bool WaitFor(const std::string& target)
            {
                for (int i = 0; i < 600; ++i)
                {
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        if (seen.count(target) != 0)
                            return true;
                    }
                    Sleep(50);
                }
                return false;
            }

            // The report's text after "/report?", or empty after 30 s.
            std::string WaitForReport()
            {
                for (int i = 0; i < 600; ++i)
                {
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        if (!report.empty())
                            return report;
                    }
                    Sleep(50);
                }
                return {};
            }

            bool Seen(const std::string& target)
            {
                std::lock_guard<std::mutex> guard(lock);
                return seen.count(target) != 0;
            }

            void ForgetReport()
            {
                std::lock_guard<std::mutex> guard(lock);
                report.clear();
            }

        private:
            void Route(const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange)
            {
                const std::string& target = request.target;
                const size_t query = target.find('?');
                const std::string path = target.substr(0, query);
                const std::string rest = query == std::string::npos ? std::string() : target.substr(query + 1);
                {
                    std::lock_guard<std::mutex> guard(lock);
                    seen[target] = true;
                    if (path == "/report")
                        report = rest;
                }
                std::string page;
                if (path == "/write")
                    page = "<!DOCTYPE html><title>" + rest + "</title><script>localStorage.setItem('" + rest +
                           "', 'kept-" + rest + "'); fetch('/done?" + rest + "');</script>";
                else if (path == "/busy")
                    // Busy in one script long enough for a close and a start to be made meanwhile.
                    // A fetch goes out once the script that makes it ends, so the loop runs in the
                    // task after the answer to "/busy-started", and "/busy-ended" goes when it ends.
                    page = "<!DOCTYPE html><title>" + rest + "</title><script>localStorage.setItem('" + rest +
                           "', 'kept-" + rest + "'); fetch('/busy-started?" + rest +
                           "').then(r => r.text()).then(() => { const end = Date.now() + 8000; "
                           "while (Date.now() < end) {} fetch('/busy-ended?" +
                           rest + "'); });</script>";
                else if (path == "/read")
                    page = "<!DOCTYPE html><title>Read</title><script>fetch('/report?' + '" + rest +
                           "'.split(',').map(k => k + '=' + localStorage.getItem(k)).join(','));</script>";
                exchange.Respond(200, {{"Content-Type", "text/html"}}, page);
            }

            std::mutex lock;
            std::map<std::string, bool> seen;
            std::string report;
            vyr::test::HttpTestServer server;
        };

        // Names unique to the run, so that what earlier runs left in the folder cannot pass for this one's.
        std::string Key(const char* name)
        {
            static const std::string run = std::to_string(GetTickCount64());
            return std::string(name) + run;
        }

        bool HasExited(RunningBrowser& browser, DWORD milliseconds)
        {
            return WaitForSingleObject(browser.process.hProcess, milliseconds) == WAIT_OBJECT_0;
        }

        DWORD ExitCode(RunningBrowser& browser)
        {
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(browser.process.hProcess, &code);
            return code;
        }

        // Every file in the folder with its size and time of writing.
        std::string Listing(const core::PathName& folder)
        {
            std::string listing;
            WIN32_FIND_DATAW found{};
            const std::wstring pattern = std::wstring(core::Utf8ToWide(folder.ToNativeString().View()).Data()) + L"\\*";
            const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
            if (search == INVALID_HANDLE_VALUE)
                return listing;
            do
            {
                // The parent's entry changes with whatever else runs beside the test.
                if (std::wstring_view(found.cFileName) == L"..")
                    continue;
                listing += core::Utf16ToUtf8(found.cFileName).Data();
                listing += " " + std::to_string(found.nFileSizeLow) + " " +
                           std::to_string(found.ftLastWriteTime.dwLowDateTime) + "\n";
            } while (FindNextFileW(search, &found));
            FindClose(search);
            return listing;
        }

        // The folder's own file (not one left by a test before) for a test's start run in a folder of its
        // own, with its standard output and error in files there.
        struct ChildRun
        {
            core::PathName here;
            uint32_t code = 0;
            std::string error;
        };

        ChildRun RunStart(const std::wstring& arguments)
        {
            ChildRun run;
            run.here = UserDataFolder().Parent().Join(core::PathName("VeskarindHoldTest"));
            core::FileSystem::CreateDirectoryIfMissing(run.here);
            const std::wstring program = ProgramBesideTests();
            run.code = core::test::RunChildProcess(program, L"\"" + program + L"\" " + arguments, run.here,
                                                   run.here.Join(core::PathName("stdout.txt")),
                                                   run.here.Join(core::PathName("stderr.txt")));
            run.error = ReadFileText(run.here.Join(core::PathName("stderr.txt")));
            return run;
        }

        // Closes the browser's window and expects it to end with 0.
        void CloseAndWait(RunningBrowser& browser)
        {
            HWND window = browser.FindWindow();
            ASSERT_NE(nullptr, window);
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, browser.WaitForExit());
        }

        // A third start reads what the two wrote.
        std::string ReadBack(StorePages& pages, const std::string& keys)
        {
            pages.ForgetReport();
            RunningBrowser reader(L"\"" + pages.Address("/read?" + keys) + L"\"");
            EXPECT_TRUE(reader.started) << reader.startFailure;
            const std::string report = pages.WaitForReport();
            HWND window = reader.FindWindow();
            if (window != nullptr)
                PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, reader.WaitForExit());
            return report;
        }
    }

    enum class Ending : uint8_t
    {
        // The holder's window is closed.
        Closed,
        // The holder is killed.
        Killed,
    };

    struct TwoStarts
    {
        const char* name;
        // Between the first start and the second.
        DWORD apartMilliseconds;
        Ending ending;
    };

    class UserDataHoldTest : public ::testing::TestWithParam<TwoStarts>
    {
    };

    // Both write local storage; the one that holds the folder opens the other's address, and
    // everything written is there for the next start however the holder ends.
    TEST_P(UserDataHoldTest, TheSecondStartHandsItsAddressToTheFirstAndNothingIsLost)
    {
        const TwoStarts& starts = GetParam();
        StorePages pages;
        const std::string a = Key("a") + starts.name;
        const std::string b = Key("b") + starts.name;
        auto first = std::make_unique<RunningBrowser>(L"\"" + pages.Address("/write?" + a) + L"\"");
        ASSERT_TRUE(first->started) << first->startFailure;
        if (starts.apartMilliseconds != 0)
        {
            ASSERT_TRUE(pages.WaitFor("/done?" + a));
        }
        Sleep(starts.apartMilliseconds);
        auto second = std::make_unique<RunningBrowser>(L"\"" + pages.Address("/write?" + b) + L"\"");
        ASSERT_TRUE(second->started) << second->startFailure;

        // At once, either may be the one that holds: the other ends by itself with 0.
        RunningBrowser* holder = nullptr;
        RunningBrowser* later = nullptr;
        for (int i = 0; i < 400 && holder == nullptr; ++i)
        {
            if (HasExited(*second, 0))
                holder = first.get(), later = second.get();
            else if (HasExited(*first, 0))
                holder = second.get(), later = first.get();
            else
                Sleep(50);
        }
        ASSERT_NE(nullptr, holder) << "both starts ran on for 20 s";
        EXPECT_EQ(0u, ExitCode(*later));
        EXPECT_FALSE(HasExited(*holder, 0));
        ASSERT_TRUE(pages.WaitFor("/done?" + a));
        ASSERT_TRUE(pages.WaitFor("/done?" + b));

        HWND window = holder->FindWindow();
        ASSERT_NE(nullptr, window);
        if (starts.ending == Ending::Closed)
        {
            PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_EQ(0u, holder->WaitForExit());
        }
        else
        {
            TerminateProcess(holder->process.hProcess, 9);
            holder->WaitForExit();
        }
        EXPECT_EQ(a + "=kept-" + a + "," + b + "=kept-" + b, ReadBack(pages, a + "," + b));
    }

    INSTANTIATE_TEST_SUITE_P(Starts, UserDataHoldTest,
                             ::testing::Values(TwoStarts{"AtOnceClosed", 0, Ending::Closed},
                                               TwoStarts{"AtOnceKilled", 0, Ending::Killed},
                                               TwoStarts{"ApartClosed", 3000, Ending::Closed},
                                               TwoStarts{"ApartKilled", 3000, Ending::Killed}),
                             [](const ::testing::TestParamInfo<TwoStarts>& info) { return std::string(info.param.name); });

    // A start while the holder closes waits for its hold to end and then holds the folder itself:
    // the holder's writes and its own are both kept.
    TEST(UserDataHoldOrderTest, AStartWhileTheHolderClosesWaitsAndKeepsBoth)
    {
        StorePages pages;
        const std::string a = Key("closing-a");
        const std::string b = Key("closing-b");
        RunningBrowser first(L"\"" + pages.Address("/write?" + a) + L"\"");
        ASSERT_TRUE(first.started) << first.startFailure;
        ASSERT_TRUE(pages.WaitFor("/done?" + a));
        HWND window = first.FindWindow();
        ASSERT_NE(nullptr, window);
        PostMessageW(window, WM_CLOSE, 0, 0);
        RunningBrowser second(L"\"" + pages.Address("/write?" + b) + L"\"");
        ASSERT_TRUE(second.started) << second.startFailure;
        EXPECT_EQ(0u, first.WaitForExit());
        ASSERT_TRUE(pages.WaitFor("/done?" + b));
        // It runs with a window of its own, or it handed over before the first stopped taking tabs
        // and the first opened the page before closing; either way it keeps what it wrote.
        if (!HasExited(second, 0))
        {
            HWND own = second.FindWindow();
            ASSERT_NE(nullptr, own);
            PostMessageW(own, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(0u, second.WaitForExit());
        EXPECT_EQ(a + "=kept-" + a + "," + b + "=kept-" + b, ReadBack(pages, a + "," + b));
    }

    // A holder whose close waits behind a long script gives back what is handed over meanwhile: the
    // start is answered that it closes, waits for its end and runs the address itself, however the
    // close and the start fall in the script's time.
    struct BusyClose
    {
        const char* name;
        // Whether the close is posted before the start is made.
        bool closeFirst;
        DWORD apartMilliseconds;
    };

    class UserDataHoldBusyTest : public ::testing::TestWithParam<BusyClose>
    {
    };

    TEST_P(UserDataHoldBusyTest, AHandOverToAHolderThatClosesIsRunByTheStart)
    {
        const BusyClose& order = GetParam();
        StorePages pages;
        const std::string a = Key("busy-a") + order.name;
        const std::string b = Key("busy-b") + order.name;
        RunningBrowser first(L"\"" + pages.Address("/busy?" + a) + L"\"");
        ASSERT_TRUE(first.started) << first.startFailure;
        ASSERT_TRUE(pages.WaitFor("/busy-started?" + a));
        // The answer reaches the page and its loop begins.
        Sleep(300);
        HWND window = first.FindWindow();
        ASSERT_NE(nullptr, window);
        std::unique_ptr<RunningBrowser> second;
        if (order.closeFirst)
            PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(order.apartMilliseconds);
        second = std::make_unique<RunningBrowser>(L"\"" + pages.Address("/write?" + b) + L"\"");
        ASSERT_TRUE(second->started) << second->startFailure;
        if (!order.closeFirst)
        {
            Sleep(order.apartMilliseconds);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        // Both were made while the holder's script still ran.
        ASSERT_FALSE(pages.Seen("/busy-ended?" + a)) << "the page's script ended before the close and the start";
        EXPECT_EQ(0u, first.WaitForExit());
        ASSERT_TRUE(pages.WaitFor("/done?" + b));
        // The start holds the folder with a window of its own.
        EXPECT_FALSE(HasExited(*second, 0));
        CloseAndWait(*second);
        EXPECT_EQ(a + "=kept-" + a + "," + b + "=kept-" + b, ReadBack(pages, a + "," + b));
    }

    INSTANTIATE_TEST_SUITE_P(Orders, UserDataHoldBusyTest,
                             ::testing::Values(BusyClose{"CloseThenStartAtOnce", true, 0},
                                               BusyClose{"CloseThenStartLater", true, 500},
                                               BusyClose{"StartThenCloseAtOnce", false, 0},
                                               BusyClose{"StartThenCloseLater", false, 500}),
                             [](const ::testing::TestParamInfo<BusyClose>& info) { return std::string(info.param.name); });

    // A lock held open by a program that is no Veskarind (no hand-over pipe answers for it): the start
    // says so and what to do, ends with 1 and makes no file; a private run goes on beside it.
    TEST(UserDataHoldRefusalTest, ALockHeldByAnotherProgramIsSaidSoAndNothingIsTouched)
    {
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName lockPath = folder.Join(core::PathName("Lock"));
        const HANDLE lock = CreateFileW(core::Utf8ToWide(lockPath.ToNativeString().View()).Data(),
                                        GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock) << GetLastError();
        const std::string before = Listing(folder);
        // The start gives up on the lock by itself; a child still running after a minute (a start
        // that waits for it without end) is ended and failed by RunChildProcess, the only backstop.
        const ChildRun run = RunStart(L"http://127.0.0.1:9/");
        EXPECT_EQ(1u, run.code);
        const std::string native = folder.ToNativeString().Data();
        EXPECT_EQ("The user data in " + native + " is in use: its lock " + native +
                      "\\Lock is held open by a process that does not answer as Veskarind does, so this start could "
                      "neither hand its addresses over nor keep the user data itself. Close the program that holds "
                      "the lock (or a Veskarind that has stopped answering), and start Veskarind again.\n",
                  run.error);
        EXPECT_EQ(before, Listing(folder));

        // A private run keeps nothing, so it may run beside the holder.
        RunningBrowser beside(L"/PRIVATE");
        ASSERT_TRUE(beside.started) << beside.startFailure;
        HWND window = beside.FindWindow();
        ASSERT_NE(nullptr, window);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(0u, beside.WaitForExit());
        CloseHandle(lock);
    }

    // A folder held by a process that serves the hand-over pipe but takes no addresses (a Veskarind
    // that hangs): the start says so on its standard error and ends with 1 having made no file.
    TEST(UserDataHoldRefusalTest, AHolderThatTakesNothingIsSaidAndNothingIsTouched)
    {
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName lockPath = folder.Join(core::PathName("Lock"));
        const HANDLE lock = CreateFileW(core::Utf8ToWide(lockPath.ToNativeString().View()).Data(),
                                        GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock) << GetLastError();
        // One pipe instance that is connected to and never answers.
        const std::wstring name = core::Utf8ToWide(UserDataPipeName(folder).View()).Data();
        const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                             nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, pipe) << GetLastError();
        const std::string before = Listing(folder);
        const ChildRun run = RunStart(L"http://127.0.0.1:9/");
        EXPECT_EQ(1u, run.code);
        const core::String native = folder.ToNativeString();
        EXPECT_EQ("Veskarind is already running with the user data in " + std::string(native.Data()) +
                      ", and did not take the addresses: close it, or wait until it has closed, and start Veskarind "
                      "again.\n",
                  run.error);
        EXPECT_EQ(before, Listing(folder));
        CloseHandle(pipe);
        CloseHandle(lock);
    }

    // The tabs of a hand-over load as the user goes to them: the first is shown and loads, the others
    // wait with their addresses, so that a long list never loads all at once.
    TEST(UserDataHoldServingTest, AHandOverLoadsOnlyTheTabItShows)
    {
        StorePages pages;
        const std::string a = Key("lazy-a");
        const std::string b = Key("lazy-b");
        RunningBrowser first(L"\"" + pages.Address("/write?" + a) + L"\"");
        ASSERT_TRUE(first.started) << first.startFailure;
        ASSERT_TRUE(pages.WaitFor("/done?" + a));
        std::wstring addresses;
        for (int i = 1; i <= 3; ++i)
            addresses += L" \"" + pages.Address("/write?" + b + std::to_string(i)) + L"\"";
        const ChildRun second = RunStart(addresses);
        EXPECT_EQ(0u, second.code) << second.error;
        ASSERT_TRUE(pages.WaitFor("/done?" + b + "1"));
        EXPECT_FALSE(pages.Seen("/write?" + b + "2"));
        EXPECT_FALSE(pages.Seen("/write?" + b + "3"));

        CloseAndWait(first);
    }

    // A lock that can be neither taken nor answered for by a holder refuses the start, as a held
    // folder does, with a sentence that names it and says what is wrong; nothing is touched, for a
    // start that ran without the hold could overwrite another's writes.
    struct UnusableLock
    {
        const char* name;
        // Makes the lock unusable, and undoes it.
        void (*make)(const core::PathName& lock);
        void (*undo)(const core::PathName& lock);
        const char* wrong;
    };

    class UserDataHoldLockTest : public ::testing::TestWithParam<UnusableLock>
    {
    };

    TEST_P(UserDataHoldLockTest, ALockThatCannotBeTakenRefusesTheStartAndTouchesNothing)
    {
        const UnusableLock& kind = GetParam();
        const core::PathName folder = UserDataFolder();
        core::FileSystem::CreateDirectoryIfMissing(folder);
        const core::PathName lockPath = folder.Join(core::PathName("Lock"));
        kind.make(lockPath);
        struct Undo
        {
            const UnusableLock& kind;
            const core::PathName& lock;
            ~Undo() { kind.undo(lock); }
        } undo{kind, lockPath};
        const std::string before = Listing(folder);

        const ChildRun run = RunStart(L"http://127.0.0.1:9/");
        EXPECT_EQ(1u, run.code);
        const std::string native = folder.ToNativeString().Data();
        EXPECT_EQ("The user data in " + native + " cannot be used: its lock " + native + "\\Lock " + kind.wrong +
                      ", so this start could not make sure that no other Veskarind writes the same files. Remove it, "
                      "or make it a file this user may open, and start Veskarind again.\n",
                  run.error);
        EXPECT_EQ(before, Listing(folder));
    }

    INSTANTIATE_TEST_SUITE_P(
        Locks, UserDataHoldLockTest,
        ::testing::Values(UnusableLock{"AFolder",
                                       [](const core::PathName& lock) { core::FileSystem::CreateDirectoryIfMissing(lock); },
                                       [](const core::PathName& lock) {
                                           RemoveDirectoryW(core::Utf8ToWide(lock.ToNativeString().View()).Data());
                                       },
                                       "is a folder, not a file"}),
        [](const ::testing::TestParamInfo<UnusableLock>& info) { return std::string(info.param.name); });

    // Clients of the holder's pipe that connect and send nothing more hold up no one: a start that
    // hands over meanwhile is served at once, and is told that the options only a window of its own
    // would use went unused.
    TEST(UserDataHoldServingTest, IdleClientsDelayNoHandOverAndUnusedOptionsAreSaid)
    {
        StorePages pages;
        const std::string a = Key("served-a");
        const std::string b = Key("served-b");
        RunningBrowser first(L"\"" + pages.Address("/write?" + a) + L"\"");
        ASSERT_TRUE(first.started) << first.startFailure;
        ASSERT_TRUE(pages.WaitFor("/done?" + a));
        const std::wstring pipe = core::Utf8ToWide(UserDataPipeName(UserDataFolder()).View()).Data();

        // Two idle clients that connect again as soon as the holder lets one go, so that a holder
        // serving one client at a time is always busy with them.
        std::atomic<bool> stop{false};
        std::atomic<int> connected{0};
        std::vector<std::thread> idle;
        for (int i = 0; i < 2; ++i)
            idle.emplace_back([&]() {
                while (!stop.load())
                {
                    const HANDLE client = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                      OPEN_EXISTING, 0, nullptr);
                    if (client == INVALID_HANDLE_VALUE)
                    {
                        Sleep(1);
                        continue;
                    }
                    ++connected;
                    DWORD written = 0;
                    WriteFile(client, "Veskarind", 9, &written, nullptr);
                    uint8_t byte = 0;
                    DWORD read = 0;
                    // Ends when the holder gives up on it.
                    ReadFile(client, &byte, 1, &read, nullptr);
                    CloseHandle(client);
                }
            });
        for (int i = 0; i < 600 && connected.load() < 2; ++i)
            Sleep(50);
        EXPECT_LE(2, connected.load());

        const ChildRun second = RunStart(L"\"" + pages.Address("/write?" + b) + L"\" /SIZE 800x600 /MAXREQUESTS 5");
        stop = true;
        EXPECT_EQ(0u, second.code) << second.error;
        const std::string native = UserDataFolder().ToNativeString().Data();
        EXPECT_EQ("The addresses were opened in the Veskarind already running with the user data in " + native +
                      ", which keeps its own window and settings: /SIZE, /MAXREQUESTS went unused.\n",
                  second.error);
        EXPECT_TRUE(pages.WaitFor("/done?" + b));
        for (std::thread& thread : idle)
            thread.join();

        CloseAndWait(first);
    }
    }
}
