// The application runner. It runs once per process, so each case starts the
// runner's test program (vyr_runner_app, beside this program) as a child in
// a fresh folder holding its engine configuration, with its standard output
// and error in files, and reads back its exit code, its trace of log lines
// and what reached its standard output.

#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "vyr/foundation/Application.h"
#include "vyr/foundation/ApplicationFolders.h"
#include "vyr/foundation/qbv/Package.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "VeskarindBuild.h"

namespace vyr::foundation::test
{
    namespace runner_tests
    {
    using core::test::Std;

    const std::string Banner = std::string("0 " VESKARIND_PRODUCT_NAME " " VESKARIND_VERSION_TEXT);

    std::wstring ProgramFolder()
    {
        wchar_t path[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        std::wstring text(path, length);
        return text.substr(0, text.find_last_of(L"\\/"));
    }

    std::wstring TestProgram() { return ProgramFolder() + L"\\vyr_runner_app.exe"; }

    void WriteFile(const core::PathName& path, const std::string& bytes)
    {
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll(bytes.data(), bytes.size());
    }

    std::string ReadFile(const core::PathName& path)
    {
        if (!core::FileSystem::IsFile(path))
            return {};
        return Std(core::ReadTextFile(path).View());
    }

    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    struct Child
    {
        DWORD exitCode = 0;
        // Every log line of the child, "<level> <text>".
        std::vector<std::string> trace;
        // Its standard output, whole.
        std::string output;

        // The test program's own events, and the runner's failure lines
        // marked "ERROR", in order.
        std::vector<std::string> Events() const
        {
            std::vector<std::string> events;
            for (const std::string& line : trace)
            {
                if (line.rfind("0 app: ", 0) == 0)
                    events.push_back(line.substr(7));
                else if (line.rfind("1 Uncaught", 0) == 0 || line.rfind("1 Application constructor", 0) == 0)
                    events.push_back("ERROR " + line.substr(2));
            }
            return events;
        }

        bool Traced(const std::string& line) const
        {
            return std::find(trace.begin(), trace.end(), line) != trace.end();
        }
    };

    class RunnerTest : public core::test::TemporaryFolderTest
    {
    protected:
        RunnerTest() : TemporaryFolderTest("run") {}

        // "Config.vdf" mounting "/AppData" on the folder "data", with
        // further mount entries.
        void Configure(const std::string& moreMounts = {})
        {
            core::FileSystem::CreateDirectory(At("data"));
            WriteFile(At("Config.vdf"), "VFS { Mount {\n"
                                        "  /AppData { Type Native Path data }\n" +
                                            moreMounts + "} }\n");
        }

        // Runs the test program in the folder with the arguments;
        // programText replaces the program path as the command line's
        // first word.
        Child Run(const std::wstring& arguments, const std::wstring& programText = {})
        {
            Child child;
            const std::wstring program = TestProgram();
            std::wstring commandLine =
                (programText.empty() ? L"\"" + program + L"\"" : programText) + L" " + arguments;
            child.exitCode = core::test::RunChildProcess(program, commandLine, root, At("stdout.txt"),
                                                         At("stderr.txt"));

            child.trace = Lines(ReadFile(At("trace.txt")));
            child.output = ReadFile(At("stdout.txt"));
            EXPECT_EQ("", ReadFile(At("stderr.txt")));
            return child;
        }

        std::string SavedConfiguration() const { return ReadFile(At("data/Config.vdf")); }
    };

    // ---- a normal life ---------------------------------------------------------------------------

    TEST_F(RunnerTest, RunsTheApplicationThroughItsLife)
    {
        Configure();
        const Child child = Run(L"life");

        EXPECT_EQ(7u, child.exitCode);
        // The early step runs before the message window and the object; the
        // constructor's window stays hidden through Start and shows on the
        // first pass; a window made during the loop shows at once. The pass
        // that sees WM_QUIT still ends with a Tick.
        EXPECT_EQ((std::vector<std::string>{"prepare configured=1 message window=0", "construct", "start visible=0", "tick 1", "first pass visible=1",
                                            "tick 2", "late visible=1", "message window 1", "tick 3", "tick 4",
                                            "stop", "destroy", "returned 7", "message window 0"}),
                  child.Events());
        EXPECT_EQ(Banner, child.trace.at(0));
        // Saved after Destroy: what the destructor set is in the file.
        const std::string saved = SavedConfiguration();
        EXPECT_NE(std::string::npos, saved.find("RunnerTest")) << saved;
        EXPECT_NE(std::string::npos, saved.find("SavedAfterDestroy")) << saved;
        // No "/STDOUT": nothing reaches standard output.
        EXPECT_EQ("", child.output);
    }

    TEST_F(RunnerTest, QuitDuringStartEndsAfterOnePass)
    {
        Configure();
        const Child child = Run(L"quit-in-start");

        EXPECT_EQ(5u, child.exitCode);
        // The message posted after the quit is still dispatched, and Tick runs once.
        EXPECT_EQ((std::vector<std::string>{"construct", "start visible=0", "close", "tick 1",
                                            "first pass visible=1", "stop", "destroy", "returned 5",
                                            "message window 0"}),
                  child.Events());
        EXPECT_NE(std::string::npos, SavedConfiguration().find("RunnerTest"));
    }

    // ---- failures of the application ------------------------------------------------------------

    struct FailureCase
    {
        const wchar_t* scenario;
        std::vector<std::string> events;
    };

    std::string Narrow(const wchar_t* text) { return Std(core::Utf16ToUtf8(text).View()); }

    void PrintTo(const FailureCase& test, std::ostream* out) { *out << Narrow(test.scenario); }

    class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<FailureCase>
    {
    };

    TEST_P(RunnerFailureTest, DestroysLogsAndRaisesWithoutSaving)
    {
        Configure();
        const Child child = Run(GetParam().scenario);

        EXPECT_EQ(70u, child.exitCode);
        // The object is destroyed before the failure is logged, the message
        // window is gone once the exception has left the runner.
        EXPECT_EQ(GetParam().events, child.Events());
        EXPECT_FALSE(core::FileSystem::IsFile(At("data/Config.vdf")));
        EXPECT_FALSE(core::FileSystem::IsFile(At("data/Config.vdf.new")));
    }

    INSTANTIATE_TEST_SUITE_P(
        Cases, RunnerFailureTest,
        ::testing::Values(
            FailureCase{L"throw-constructor",
                        {"construct",
                         "ERROR Application constructor threw an exception: InvalidArgument: constructor refused",
                         "runner raised InvalidArgument: constructor refused", "message window 0"}},
            FailureCase{L"throw-constructor-unknown",
                        {"construct", "ERROR Application constructor threw an unknown exception",
                         "runner raised an unknown exception", "message window 0"}},
            FailureCase{L"throw-start",
                        {"construct", "start", "destroy",
                         "ERROR Uncaught exception from application: InvalidArgument: start refused",
                         "runner raised InvalidArgument: start refused", "message window 0"}},
            FailureCase{L"throw-tick",
                        {"construct", "start", "tick 1", "tick 2", "destroy",
                         "ERROR Uncaught exception from application: InvalidArgument: tick refused",
                         "runner raised InvalidArgument: tick refused", "message window 0"}},
            FailureCase{L"throw-tick-unknown",
                        {"construct", "start", "tick 1", "tick 2", "destroy",
                         "ERROR Uncaught unknown exception from application", "runner raised an unknown exception",
                         "message window 0"}},
            FailureCase{L"throw-stop",
                        {"construct", "start", "tick 1", "tick 2", "stop",
                         "destroy", "ERROR Uncaught exception from application: InvalidArgument: stop refused",
                         "runner raised InvalidArgument: stop refused", "message window 0"}},
            // The window procedure keeps the handler's exception; the loop
            // raises it after the dispatch, before that pass's Tick.
            FailureCase{L"throw-window",
                        {"construct", "start visible=0", "tick 1", "first pass visible=1", "close", "destroy",
                         "ERROR Uncaught exception from application: InvalidArgument: close refused",
                         "runner raised InvalidArgument: close refused", "message window 0"}}));

    TEST_F(RunnerTest, WithoutConfigurationStartUpFails)
    {
        // No "Config.vdf" in the folder (nor beside the program).
        const Child child = Run(L"quick");

        EXPECT_EQ(70u, child.exitCode);
        EXPECT_TRUE(child.Traced("1 No configuration file found in any of the attempted locations"));
        EXPECT_EQ((std::vector<std::string>{"runner raised Exception: Failed to load configuration",
                                            "message window 0"}),
                  child.Events());
        EXPECT_EQ(Banner, child.trace.at(0));
    }

    // ---- the console switch ---------------------------------------------------------------------

    struct ConsoleCase
    {
        const wchar_t* arguments;
        // Replaces the program path as the first word of the command line.
        const wchar_t* programText;
        bool consoleLog;
    };

    void PrintTo(const ConsoleCase& test, std::ostream* out)
    {
        *out << "\"" << (test.programText == nullptr ? "(program)" : Narrow(test.programText)) << " "
             << Narrow(test.arguments) << "\"";
    }

    class RunnerConsoleTest : public RunnerTest, public ::testing::WithParamInterface<ConsoleCase>
    {
    };

    TEST_P(RunnerConsoleTest, SwitchSendsTheLogToStandardOutput)
    {
        Configure();
        const ConsoleCase& test = GetParam();
        const Child child = Run(test.arguments, test.programText == nullptr ? std::wstring() : test.programText);

        EXPECT_EQ(0u, child.exitCode);
        // The other sinks have the banner in every case.
        EXPECT_EQ(Banner, child.trace.at(0));
        // Standard output was a file already: no console was attached or made.
        EXPECT_TRUE(child.Traced("0 app: console 0"));
        if (!test.consoleLog)
        {
            EXPECT_EQ("", child.output);
            return;
        }
        // The log, banner first, once however often the switch was given.
        const std::vector<std::string> lines = Lines(child.output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Banner.substr(2), lines[0]);
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), Banner.substr(2)));
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "app: stop"));
    }

    INSTANTIATE_TEST_SUITE_P(Cases, RunnerConsoleTest,
                             ::testing::Values(ConsoleCase{L"quick /STDOUT", nullptr, true},
                                               ConsoleCase{L"quick /stdout x /StdOut /sTDOUt", nullptr, true},
                                               ConsoleCase{L"quick", nullptr, false},
                                               ConsoleCase{L"quick /STDOUTX -STDOUT STDOUT", nullptr, false},
                                               ConsoleCase{L"quick", L"/STDOUT", false}));

    // ---- program resources, folders and mounts --------------------------------------------------

    TEST_F(RunnerTest, ReportsTheVersionAndDataFolderOfItsResources)
    {
        Configure();
        const Child child = Run(L"quick");

        EXPECT_EQ(0u, child.exitCode);
        EXPECT_TRUE(child.Traced("0 app: version " VESKARIND_VERSION_TEXT));
        EXPECT_TRUE(child.Traced("0 app: product " VESKARIND_PRODUCT_NAME));
        const core::PathName dataFolder = LocalAppDataFolder().Join(core::PathName(VESKARIND_PRODUCT_NAME));
        EXPECT_TRUE(child.Traced("0 app: data " + Std(dataFolder.ToNativeString().View())));
        EXPECT_TRUE(core::FileSystem::IsDirectory(dataFolder));
    }

    TEST(RunnerResourcesTest, ProgramCarriesVersionAndManifest)
    {
        const std::wstring program = TestProgram();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        ASSERT_NE(0u, size);
        std::vector<uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        EXPECT_EQ(static_cast<DWORD>((VESKARIND_VERSION_MAJOR << 16) | VESKARIND_VERSION_MINOR),
                  fixed->dwProductVersionMS);
        EXPECT_EQ(static_cast<DWORD>((VESKARIND_VERSION_PATCH << 16) | VESKARIND_VERSION_TWEAK),
                  fixed->dwProductVersionLS);

        HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module);
        EXPECT_EQ(VESKARIND_PRODUCT_NAME, Std(detail::ReadProductName(module).View()));
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(nullptr, resource);
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        const std::string manifest(bytes, SizeofResource(module, resource));
        FreeLibrary(module);
        for (const char* setting : {"Microsoft.Windows.Common-Controls", "PerMonitorV2, PerMonitor", "true/pm",
                                    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "asInvoker"})
            EXPECT_NE(std::string::npos, manifest.find(setting)) << setting;
    }

    TEST_F(RunnerTest, MountsPackagesOfTheConfiguration)
    {
        {
            core::FileStream stream(At("pack.qbv"), core::FileMode::Read | core::FileMode::Write |
                                                        core::FileMode::Truncate);
            qbv::Package package;
            package.Create(stream, 9, 1);
            const std::string text = "packed greetings";
            package.AddFile("hello.txt", text.data(), text.size(), qbv::CompressionDeflate, qbv::EncryptionNone);
            package.Commit();
        }
        Configure("  /Pack { Type QBV Path pack.qbv }\n");
        const Child child = Run(L"package");

        EXPECT_EQ(0u, child.exitCode);
        EXPECT_TRUE(child.Traced("0 app: package says packed greetings"));
    }

    // ---- the console switch in the argument list ------------------------------------------------

    TEST(RunnerArgumentsTest, RemovesEveryConsoleSwitchAfterTheProgramPath)
    {
        struct Case
        {
            std::vector<const char*> arguments;
            bool found;
            std::vector<std::string> rest;
        };
        const Case cases[] = {
            {{"app.exe"}, false, {"app.exe"}},
            {{"/STDOUT"}, false, {"/STDOUT"}},
            {{"app.exe", "/stdout"}, true, {"app.exe"}},
            {{"/STDOUT", "a", "/StdOut", "b", "/STDOUT"}, true, {"/STDOUT", "a", "b"}},
            {{"app.exe", "/STDOUT2", "STDOUT", "/STDOU", "-STDOUT"},
             false,
             {"app.exe", "/STDOUT2", "STDOUT", "/STDOU", "-STDOUT"}},
            // Only ASCII letters fold: a long s (U+017F) is no "S".
            {{"app.exe", "/\xC5\xBFTDOUT"}, false, {"app.exe", "/\xC5\xBFTDOUT"}},
        };
        for (const Case& test : cases)
        {
            core::Array<core::String> arguments;
            for (const char* argument : test.arguments)
                arguments.PushBack(core::String(argument));
            EXPECT_EQ(test.found, detail::RemoveConsoleSwitches(arguments)) << test.arguments.size();
            std::vector<std::string> rest;
            for (uint64_t i = 0; i < arguments.Count(); ++i)
                rest.push_back(Std(arguments[i].View()));
            EXPECT_EQ(test.rest, rest);
        }
    }
    }
}
