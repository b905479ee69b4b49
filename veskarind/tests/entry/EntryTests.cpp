// The program's entry: the command line split and converted, the run of the
// application with the options in place, and the fatal-error report. The
// report only ever goes to a screenshot's log here (a message box would wait
// for ever). The real program is also started as a child, with its standard
// output and error in files, to see its exit codes, its help and its report.

#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/Options.h"
#include "veskarind/ProgramEntry.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskarind::test
{
    namespace
    {
        using core::test::Std;

        const std::string UsageLine =
            "could not run: Exception: Usage: Veskarind [ADDRESS...] [/PRIVATE] [/SIZE WIDTHxHEIGHT] [/SCREENSHOT "
            "file]\r\n";
        const std::string StopLine = "could not run: NotImplemented: This build of Veskarind accepts its command line "
                                     "but has no browser window yet, so it stops here.\r\n";

        std::string ReadFile(const core::PathName& path)
        {
            if (!core::FileSystem::IsFile(path))
                return {};
            const core::Array<uint8_t> bytes = core::ReadWholeFile(path);
            return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        }

        std::vector<std::string> Strings(const core::Array<core::String>& strings)
        {
            std::vector<std::string> result;
            for (const core::String& text : strings)
                result.push_back(Std(text.View()));
            return result;
        }

        core::Array<core::String> Arguments(const std::vector<std::string>& texts)
        {
            core::Array<core::String> arguments;
            arguments.PushBack(core::String("C:\\Programs\\Veskarind.exe"));
            for (const std::string& text : texts)
                arguments.PushBack(core::String(text.c_str()));
            return arguments;
        }

        // What the application routine saw of the options.
        Options g_seen;
        int g_runs = 0;

        int32_t RecordOptions()
        {
            ++g_runs;
            g_seen = GlobalOptions;
            return 7;
        }

        int32_t FailToStart()
        {
            ++g_runs;
            throw core::FeatureNotSupported("The graphics device could not be made.");
        }
    }

    TEST(SplitCommandLineTest, ArgumentsOutsideAsciiArriveAsTyped)
    {
        const core::Array<core::String> arguments = SplitCommandLine(
            L"\"C:\\Program Files\\Veskarind.exe\" s\x00F8k \"\x65E5\x672C \xD83D\xDE00.html\" /SCREENSHOT a\\\"b");
        EXPECT_EQ((std::vector<std::string>{"C:\\Program Files\\Veskarind.exe", "s\xC3\xB8k",
                                            "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.html", "/SCREENSHOT", "a\"b"}),
                  Strings(arguments));
        // The program's own command line starts with the program.
        const core::Array<core::String> own = ProgramArguments();
        ASSERT_FALSE(own.IsEmpty());
        EXPECT_NE(std::string::npos, Std(own[0].View()).find("veskarind_entry_tests"));
    }

    class EntryTest : public core::test::TemporaryFolderTest
    {
    protected:
        EntryTest() : TemporaryFolderTest("ent") {}

        void SetUp() override
        {
            TemporaryFolderTest::SetUp();
            GlobalOptions = Options();
            g_seen = Options();
            g_runs = 0;
        }

        void TearDown() override
        {
            GlobalOptions = Options();
            TemporaryFolderTest::TearDown();
        }

        std::string Shot() const { return Std(At("shot.png").ToNativeString().View()); }
        std::string Log() const { return ReadFile(At("shot.png.log")); }
    };

    TEST_F(EntryTest, TheOptionsAreInPlaceWhenTheApplicationRuns)
    {
        const int32_t code = RunProgram(
            Arguments({"example.com", "/SIZE", "800x600", "/STDOUT", "/MAXREQUESTS", "3", "/stdout", "second"}),
            RecordOptions);
        EXPECT_EQ(7, code);
        EXPECT_EQ(1, g_runs);
        EXPECT_EQ((std::vector<std::string>{"example.com", "second"}), Strings(g_seen.addresses));
        EXPECT_TRUE(g_seen.sizeGiven);
        EXPECT_EQ(800, g_seen.width);
        EXPECT_EQ(600, g_seen.height);
        EXPECT_EQ(3, g_seen.maxRequests);
        EXPECT_EQ(12, g_seen.maxTabRequests);
        EXPECT_EQ(6, g_seen.maxSiteRequests);
        EXPECT_FALSE(g_seen.privateMode);
    }

    TEST_F(EntryTest, AFailureInScreenshotModeIsOneLineBesideThePicture)
    {
        EXPECT_EQ(1, RunProgram(Arguments({"/SCREENSHOT", Shot()}), FailToStart));
        EXPECT_EQ(1, g_runs);
        EXPECT_EQ("could not run: FeatureNotSupported: The graphics device could not be made.\r\n", Log());

        // A second failure adds its line after the first.
        EXPECT_EQ(1, RunProgram(Arguments({"/SCREENSHOT", Shot(), "/SIZE", "1x1"}), FailToStart));
        EXPECT_EQ(1, g_runs);
        EXPECT_EQ("could not run: FeatureNotSupported: The graphics device could not be made.\r\n" + UsageLine, Log());
        EXPECT_TRUE(log.Lines().empty());
    }

    TEST_F(EntryTest, ARefusedCommandLineRunsNothing)
    {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"/SCREENSHOT", Shot(), "/MAXSITEREQUESTS", "2000"},
              std::vector<std::string>{"/SIZE", "800X600", "/SCREENSHOT", Shot()},
              std::vector<std::string>{"/SCREENSHOT", Shot(), "/SOMETHING"}})
        {
            EXPECT_EQ(1, RunProgram(Arguments(arguments), RecordOptions));
            EXPECT_EQ(0, g_runs);
            EXPECT_EQ(UsageLine, Log());
            // The process's options were never replaced.
            EXPECT_FALSE(GlobalOptions.screenshot.HasValue());
            core::FileSystem::Delete(At("shot.png.log"));
        }
    }

    TEST_F(EntryTest, HelpEndsTheProgramWithoutAReport)
    {
        EXPECT_EQ(0, RunProgram(Arguments({"/SCREENSHOT", Shot(), "/?"}), RecordOptions));
        EXPECT_EQ(0, g_runs);
        EXPECT_FALSE(core::FileSystem::IsFile(At("shot.png.log")));
    }

    TEST_F(EntryTest, TheReportOfAReportIsSwallowed)
    {
        // The log's folder does not exist: nothing is written and nothing raised.
        const core::Optional<core::PathName> missingFolder(At("no such folder/shot.png"));
        ReportFatalError(core::Exception(core::StringView("lost")), missingFolder);
        EXPECT_FALSE(core::FileSystem::IsDirectory(At("no such folder")));

        // An exception without a message is its kind alone.
        const core::Optional<core::PathName> shot(At("shot.png"));
        ReportFatalError(core::EndOfStream(), shot);
        EXPECT_EQ("could not run: EndOfStream\r\n", Log());
    }

    // ---- the real program ---------------------------------------------------------------------------

    namespace
    {
        struct Child
        {
            DWORD exitCode = 0;
            std::string output;
            std::string error;
        };

        std::wstring ProgramFolder()
        {
            wchar_t path[MAX_PATH * 4];
            const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
            std::wstring text(path, length);
            return text.substr(0, text.find_last_of(L"\\/"));
        }
    }

    class ProgramTest : public core::test::TemporaryFolderTest
    {
    protected:
        ProgramTest() : TemporaryFolderTest("prg") {}

        // Runs Veskarind.exe in the test's folder with the arguments.
        Child Run(const std::wstring& arguments)
        {
            Child child;
            const std::wstring program = ProgramFolder() + L"\\Veskarind.exe";
            std::wstring commandLine = L"\"" + program + L"\" " + arguments;
            child.exitCode = core::test::RunChildProcess(program, commandLine, root, At("stdout.txt"),
                                                         At("stderr.txt"));
            child.output = ReadFile(At("stdout.txt"));
            child.error = ReadFile(At("stderr.txt"));
            return child;
        }
    };

    TEST_F(ProgramTest, HelpIsTheUsageTextOnStandardOutput)
    {
        const Child child = Run(L"/?");
        EXPECT_EQ(0u, child.exitCode);
        EXPECT_EQ("", child.error);
        // The parser writes a no-break space between an option and its value.
        EXPECT_EQ("Usage:\n"
                  "\n"
                  "  Veskarind [ADDRESS...] [/PRIVATE[-]] [/SIZE\xC2\xA0<size>] [/SCREENSHOT\xC2\xA0<file>] "
                  "[/MAXREQUESTS\xC2\xA0<count>] [/MAXTABREQUESTS\xC2\xA0<count>] [/MAXSITEREQUESTS\xC2\xA0<count>]\n"
                  "  Veskarind /?\n"
                  "\n"
                  "  ADDRESS...         Addresses, or pages on this machine, to open at once, each in a tab of its "
                  "own.\n"
                  "  /PRIVATE[-]        Keep nothing from this run: cookies last only as long as it does, and the "
                  "window opens where it opens.\n"
                  "  /SIZE              The size of the window, in pixels at 96 dpi, as WIDTHxHEIGHT.\n"
                  "  /SCREENSHOT        Write a picture of the window to a PNG once the pages have loaded, and "
                  "close; Veskarind reads and writes nothing of the user's, and a development build's log goes "
                  "beside the picture.\n"
                  "  /MAXREQUESTS       How many HTTP requests run at once in all; 24 by default.\n"
                  "  /MAXTABREQUESTS    How many HTTP requests of a tab run at once; 12 by default.\n"
                  "  /MAXSITEREQUESTS   How many HTTP requests to one site run at once; 6 by default.\n"
                  "\n"
                  "  /?  Displays this help.\n",
                  child.output);
    }

    TEST_F(ProgramTest, AnAcceptedCommandLineStopsBeforeTheWindowAndSaysSo)
    {
        // The picture's name is relative to the working folder and not ASCII.
        const Child child = Run(L"example.com /SCREENSHOT \"sh\x00F8t \x65E5\x672C.png\" /STDOUT /MAXREQUESTS 1");
        EXPECT_EQ(1u, child.exitCode);
        EXPECT_EQ(StopLine, ReadFile(At("sh\xC3\xB8t \xE6\x97\xA5\xE6\x9C\xAC.png.log")));
        EXPECT_EQ("", child.error);
    }

    TEST_F(ProgramTest, StartingWithoutTheControllerLibraryIsNoFailure)
    {
        // Wine is told, for this program only, to refuse "xinput1_4.dll"
        // (Windows has no such key and ignores it): loading the controller at
        // start-up then finds nothing, and the program goes on as far as it
        // goes with one.
        const wchar_t* const key = L"Software\\Wine\\AppDefaults\\Veskarind.exe\\DllOverrides";
        ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key, L"xinput1_4", REG_SZ, L"disabled",
                                                 sizeof(L"disabled")));
        const Child child = Run(L"/SCREENSHOT shot.png");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Veskarind.exe");
        EXPECT_EQ(1u, child.exitCode);
        EXPECT_EQ(StopLine, ReadFile(At("shot.png.log")));
        EXPECT_EQ("", child.error);
    }

    TEST_F(ProgramTest, ARefusedCommandLineIsReportedBesideThePicture)
    {
        struct Case
        {
            const wchar_t* arguments;
            bool parserMessage;
        };
        const Case cases[] = {
            {L"/SCREENSHOT shot.png /SIZE 199x600", false},
            {L"/SIZE 800x600x1 /SCREENSHOT shot.png", false},
            {L"/SCREENSHOT shot.png /MAXTABREQUESTS 0", false},
            {L"/SCREENSHOT shot.png /BOGUS", true},
        };
        for (const Case& c : cases)
        {
            if (core::FileSystem::IsFile(At("shot.png.log")))
                core::FileSystem::Delete(At("shot.png.log"));
            const Child child = Run(c.arguments);
            EXPECT_EQ(1u, child.exitCode);
            EXPECT_EQ(UsageLine, ReadFile(At("shot.png.log")));
            EXPECT_EQ(c.parserMessage, child.error.find("Unrecognised argument: '/BOGUS'") != std::string::npos)
                << child.error;
            EXPECT_EQ("", child.output);
        }
    }
}
